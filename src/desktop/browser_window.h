// The main window: the ROM browser. It lists the image files of the user's ROM folders with
// their database descriptions, plays the selected one silently in the preview panel, and starts
// the game window or the tune player for the chosen file (hiding itself until that closes). It
// owns the configuration between program start and end and opens the settings dialogs.
//
// The list is built by a folder scan (names only) and then filled one entry per pass of the
// event loop (a zero-interval timer, which fires only once the pending events are served), or
// read whole from the list cache "Game.LST" in the program folder.
#pragma once

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "desktop/display.h"
#include "library/rom_database.h"
#include "settings/config.h"

class QAction;
class QLabel;
class QPushButton;
class QToolBar;
class QToolButton;
class QTreeView;

namespace kaplor {

struct ROMDATABASE;
class RomListModel;
class FrontEnd;
class Runner;

class TfmInterFace : public QMainWindow {
public:
    // Creation: configuration, program folder, disk BIOS, sample file, palettes, the database,
    // then the list (cache or scan).
    // `display` is the program's display device (main() owns it); the preview and the game windows
    // this window opens show their pictures through it.
    explicit TfmInterFace(DisplayDevice& display, QWidget* parent = nullptr);
    // Destruction: the display, the configuration and the user palettes.
    ~TfmInterFace() override;

    // The settings and tool windows, filled in with the program's own at creation (tests put
    // their own in); an empty one leaves its command without effect.
    // The dialogs edit the configuration they are given and return true on OK.
    std::function<bool(QWidget*, Configuration&)> emuSetDialog;
    std::function<bool(QWidget*, Configuration&)> dirDialog;
    std::function<bool(QWidget*, Configuration&)> keyJoyDialog;
    std::function<void(QWidget*, const ROMDATABASE&)> romInfoDialog;
    // Opens the tune player for `path`, not modal; calls onClosed when the player has closed.
    std::function<void(QWidget* mainWindow, const std::string& path, const Configuration&, std::function<void()> onClosed)>
        nsfPlayer;

    // Seams for the boxes and desktop services (replaced by tests): a message box with caption
    // and text, the file-open dialog (initial folder, filter; empty result on Cancel), the font
    // dialog (true on OK), and opening a local file with the desktop's default handler (false
    // when the desktop has none).
    std::function<void(const QString& caption, const QString& text)> messageBox;
    std::function<QString(QWidget*, const QString& folder, const QString& filter)> openFileDialog;
    std::function<bool(QWidget*, QFont&)> fontDialog;
    std::function<bool(const QString& path)> openDocument;
    // Called after the window has closed (FormClose done); the program ends there.
    std::function<void()> onClosed;

    // The configuration values, read at creation and written at destruction.
    Configuration cfg;
    // The display device: its font is made with this window and it is released with it.
    DisplayDevice& display;
    // The ROM list in list order; the rows of the list view refer to its entries by index.
    std::vector<ROMDATABASE> RomListTable;
    std::string ProgramFolder;
    std::string IniPath;
    bool PreviewRunning = false;
    int PreviewIndex = -1;
    int SortColumn = 0;
    bool SortDescending = false;
    bool FirstRunDone = false;
    bool IsFilling = false;
    int FillCursor = 0;

    // Controls, named as the handlers expect them.
    QToolBar* tbMenu = nullptr;
    QToolButton* tbDialog = nullptr;
    QToolButton* tbExit = nullptr;
    QToolButton* tbDir = nullptr;
    QToolButton* tbInp = nullptr;
    QToolButton* tbEmu = nullptr;
    QToolButton* tbHelp = nullptr;
    QToolButton* tbAbout = nullptr;
    QTreeView* lvFile = nullptr;
    RomListModel* rows = nullptr;
    QPushButton* bFont = nullptr;
    QPushButton* bRefresh = nullptr;
    QPushButton* bRun = nullptr;
    QPushButton* bInfo = nullptr;
    QPushButton* bPreview = nullptr;
    QWidget* pPreview = nullptr;
    QLabel* iMark = nullptr;
    // Why the selected row cannot run, over the bottom of the mark (hidden while it can).
    QLabel* lPreviewProblem = nullptr;
    QAction* miDialog = nullptr;
    QAction* miExit = nullptr;
    QAction* miDir = nullptr;
    QAction* miKeyJoy = nullptr;
    QAction* miEmu = nullptr;
    QAction* miHelp = nullptr;
    QAction* miAbout = nullptr;

    // Handlers.
    void miDialogClick();
    void miExitClick();
    void miDirClick();
    void miKeyJoyClick();
    void miEmuClick();
    void miHelpClick();
    void miAboutClick();
    void bFontClick();
    void bRefreshClick();
    void bRunClick();
    void bInfoClick();
    void bPreviewClick();
    void lvFileChange();
    void lvFileColumnClick(int column);
    void lvFileDblClick();
    void FormShow();
    void FormClose();
    void FormResize(int width, int height);

    // Operations.
    void StartPreview(int entry);
    void StopPreview();
    // Runs a cartridge or disk image in the game window, or a tune in the player, and hides
    // this window until that closes. False when nothing was started: a file that cannot run is
    // explained in an "エラー" box; no player yet starts nothing.
    bool RunGame(const std::string& path);
    void RescanRomFolders();
    void ShowSavedList();
    // One step of the idle fill; the timer calls it whenever the event loop has nothing else.
    void FillOnIdle();

    // The entry behind the selected row, -1 when no row is selected.
    int selectedEntry() const;
    bool previewOn() const { return cfg.preview != 0; }
    bool fillInstalled() const { return fillTimer_.isActive(); }
    // The list font as the configuration describes it.
    QFont listFont() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // An image file dropped on the window runs as the open command's would.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    void applyListSettings();
    void keepListSettings();
    // Shows the window again when a game or tune window has closed.
    void returnFromPlay();
    // After a RunGame that started nothing: the fill goes on, or the preview restarts.
    void resumeBrowsing();
    void runSelected();
    // The title column (英語名) takes the list's spare width beyond the other columns; its own
    // width (the user's, remembered in the configuration) is the least it gets.
    void fitTitleColumn();
    void columnResized(int column, int newWidth);
    // Gives the list the keyboard focus back (after every button, menu command and dialog).
    void focusList();
    void sortRows();
    // The fill's progress ("n / total") or its end, in the status bar.
    void showFillProgress();

    QTimer fillTimer_;
    // The preview's runner and its front end (the display, paced in fixed frame-skip modes).
    std::unique_ptr<FrontEnd> previewFront_;
    std::unique_ptr<Runner> previewRunner_;
    bool closed_ = false;
    int titleWidth_ = 120;
    bool fittingColumns_ = false;
};

// The list column that stretches: the English title.
constexpr int kTitleColumn = 2;


// The text of the About box.
QString aboutText();

// The box text for an image that cannot run: "PATH: " and the Japanese sentence for `why`.
QString imageProblemText(const std::string& path, const std::string& why);

// The image named on the command line (the disk BIOS loaded first when there is one): "" when it
// can run; otherwise the sentence that says why not, which also goes to stderr as
// "kaplor: PATH: sentence" (English) and to `box` (imageProblemText).
std::string checkCommandLineImage(const std::string& path, const std::function<void(const QString&)>& box);

}  // namespace kaplor
