// The folder settings dialog: the ROM folders the list is built from, and the folders of battery
// files, save states, cheat files and screenshots, chosen in a folder tree.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "library/rom_list.h"
#include "settings/config.h"

class QFileSystemModel;
class QLineEdit;
class QTreeView;
class QTreeWidget;

namespace kaplor {

// The list joined by '%' (empty for no folders).
std::string joinRomDir(const std::vector<std::string>& folders);
// The ROM-folder list's add rule. A folder that a listed folder already covers (the same folder
// or one below it) is refused; otherwise the listed folders below the new one are dropped, since
// it covers them now, and it is appended. True when it was added.
bool addRomFolder(std::vector<std::string>& folders, const std::string& folder);

class TfmDir : public QDialog {
  public:
    explicit TfmDir(QWidget* parent = nullptr);

    // The values the dialog edits.
    std::string RomDir, SaveDir, RtsDir, CheatDir, PicDir, ProgramFolder;

    // Copies the five folders and the program folder in and fills the controls.
    void copyIn(const Configuration& cfg, const std::string& programFolder);
    // Reads the controls back and copies the five folders into `cfg`; an empty single folder
    // becomes the program folder. "RomDir" may be empty (no ROM folders).
    void copyOut(Configuration& cfg);

    void FormShow();
    void FormClose();
    void bAddROMClick();
    void bRemoveROMClick();
    void bSaveClick();
    void bRTSClick();
    void bCHTClick();
    void bPICClick();

    // OK: every ROM folder and typed folder must exist; for a missing one askCreateFolder asks
    // whether to create it (No, or a folder that cannot be made, keeps the dialog open, the
    // latter told through tellFolderProblem). Tests replace both.
    void accept() override;
    std::function<bool(const QString& folder)> askCreateFolder;
    std::function<void(const QString& text)> tellFolderProblem;

    // The folder chosen in the tree, ending with '/'; empty when none is.
    QString selectedFolder() const;
    // Points the tree at `folder` and makes it the chosen one.
    void selectFolder(const QString& folder);
    // The texts of the ROM-folder list, top to bottom.
    std::vector<std::string> romFolders() const;

  private:
    void setRomFolders(const std::vector<std::string>& folders);
    // The tree's folder into `edit`, when one is chosen.
    void takeTreeFolder(QLineEdit* edit);

    QFileSystemModel* model_;
    QTreeView* dtvDir_;
    QTreeWidget* lvROM_;
    QLineEdit* eSave_;
    QLineEdit* eRTS_;
    QLineEdit* eCHT_;
    QLineEdit* ePIC_;
    // The tree keeps the folder selectFolder chose in view until the user picks one.
    bool pendingScroll_ = false;
};

// Copies the folders of `cfg` into the dialog, shows it modally and copies them back only on
// OK. True on OK; the caller rescans the ROM list when "RomDir" changed.
bool showDirDialog(QWidget* parent, Configuration& cfg);

} // namespace kaplor
