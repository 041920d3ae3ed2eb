// The emulation settings dialog: preview, screen, sound, other and NSF settings on five tabs,
// and the palette editor on the sixth. The dialog edits a copy of the settings; the caller takes
// them back only on OK. The palette editor works on the program's palette tables directly, so
// the user palettes are put back when the dialog is cancelled.
#pragma once

#include <QDialog>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "settings/config.h"
#include "video/palette.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

namespace kaplor {

class RadioGroup;
class PaletteSwatch;

class TfmEmuSet : public QDialog {
  public:
    explicit TfmEmuSet(QWidget* parent = nullptr);
    ~TfmEmuSet() override;

    // The values the dialog edits (its "Emulation Setting" keys except "Preview") and the folder
    // the palette file dialogs start in.
    Configuration values;
    std::string ProgramFolder;
    // Asks for a palette file to open (`save` false) or to save to; an empty text when the user
    // cancels. Replaceable for tests; the default shows the file dialogs `odPal` / `sdPal`.
    std::function<QString(bool save)> choosePaletteFile;

    // Copies the settings and the program folder in, remembers the two user palettes and fills
    // the controls.
    void copyIn(const Configuration& cfg, const std::string& programFolder);
    // Reads the controls back and copies the edited keys into `cfg`.
    void copyOut(Configuration& cfg);
    // Puts user palettes 0 and 1 back as copyIn found them (Cancel).
    void restoreUserPalettes() const;

    void FormShow();
    void FormClose();
    void tbPalSelectChange();
    void Shape1MouseDown(int colour);
    void tbRChange(int value);
    void tbGChange(int value);
    void tbBChange(int value);
    void bOpenPalClick();
    void bSavePalClick();
    void bCopy0Click();
    void bCopy1Click();

    int selectedPalette() const;
    int selectedColour() const { return selectedColour_; }
    // The colour swatch k shows now.
    QColor swatchColour(int colour) const;

    // One control bound to one configuration value.
    struct Binding;

  private:
    void buildPreviewTab(QTabWidget* pages);
    void buildScreenTab(QTabWidget* pages);
    void buildSoundTab(QTabWidget* pages);
    void buildOtherTab(QTabWidget* pages);
    void buildNsfTab(QTabWidget* pages);
    void buildPaletteTab(QTabWidget* pages);
    QWidget* frameSkipGroup(const QString& prefix, const QString& title, int32_t Configuration::*mode,
                            int32_t Configuration::*maximum, int32_t Configuration::*fixed);
    void componentChanged(int component, int value);
    void showSelectedColour();

    std::vector<Binding> bindings_;
    std::array<PaletteSwatch*, kPaletteColours> swatches_{};
    std::array<PaletteTable, 2> savedUserPalettes_{};
    int selectedColour_ = 0;
    QSlider* tbPalSelect_ = nullptr;
    QLabel* lPalSelect_ = nullptr;
    QLabel* lSelColor_ = nullptr;
    QSlider* tbRgb_[3] = {};
    QLabel* lRgb_[3] = {};
    QPushButton* bOpenPal_ = nullptr;
};

// Copies `cfg` into the dialog, shows it modally and copies the edited values back only on OK;
// on Cancel the user palettes are put back as they were. True on OK.
bool showEmuSetDialog(QWidget* parent, Configuration& cfg);

} // namespace kaplor
