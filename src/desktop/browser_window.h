// The main window: the ROM browser. It lists the image files of the user's ROM folders with
// their database descriptions, plays the selected one silently in the preview panel, and starts
// the game window or the tune player for the chosen file (hiding itself until that closes). It
// owns the configuration between program start and end and opens the settings dialogs.
//
// The list is built by a folder scan (names only) and a fill of every entry from its file, both
// on a thread of their own (RomScanWorker) whose results a short timer step adds to the list, or
// read whole from the list cache "Game.LST" in the program folder.
//
// Beyond the list: a filter box and a view choice (all, favourites, recently played) in the
// tool bar, a star per favourite, the play time and last play of each game, all kept in the play
// store (library/play_store.h) in the program folder; recent games and files in the File menu;
// and a DAT file import that adds titles to the ROM database.
#pragma once

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "desktop/display.h"
#include "library/play_store.h"
#include "library/rom_database.h"
#include "settings/config.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolBar;
class QToolButton;
class QTreeView;

namespace kaplor {

struct ROMDATABASE;
class RomListModel;
class RomScanWorker;
class FillCache;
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
    // The DAT import: the file to read (empty on Cancel), and the box that reports the outcome.
    std::function<QString(QWidget*, const QString& folder)> openDatDialog;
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
    // Entries filled so far by the running fill.
    int FillCursor = 0;
    // Favourites, play times and recent games ("kaplor_play.db" in the program folder).
    PlayStore plays;
    std::string PlayStorePath;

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
    // The filter box and the view (すべて / お気に入り / 最近遊んだゲーム) in the tool bar.
    QLineEdit* eFilter = nullptr;
    QComboBox* cbView = nullptr;
    QAction* miFavourite = nullptr;
    QAction* miImportDat = nullptr;
    QMenu* mmRecentGames = nullptr;
    QMenu* mmRecentFiles = nullptr;
    // The cancel button of a running scan, in the status bar.
    QPushButton* bCancelScan = nullptr;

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
    // One step of the scan and fill: starts the thread when a scan is due, then adds what it
    // has sent (a bounded portion, so the step stays short) and ends the fill when all has come.
    // The timer calls it every few milliseconds while a fill runs.
    void FillOnIdle();
    // Ends a running scan and fill; the rows found stay, unfilled ones as names only.
    void CancelScan();
    // Holds the scan thread's fill (before a game runs) and lets it go on; a hold made before
    // a scan starts holds its fill (the names still come in).
    void pauseFill();
    void resumeFill();
    // Lets a held fill go on until `entries` entries are filled in all, then holds it again.
    void holdFillAfter(int entries);

    // The favourites: the selected row's star on or off (the context menu, Ctrl+D).
    void toggleFavourite();
    // Reads the play store into the list (stars, tool tips, the views).
    void refreshPlayRecords();
    // The filter box's text changed / the view chosen.
    void filterChanged(const QString& text);
    void viewChanged(int view);
    // The recently played game `record`: its file where the list now has it, else where it was.
    bool runRecentGame(const PlayRecord& record);
    // Reads a DAT file chosen by the user and merges its titles into the ROM database (the
    // program folder's Game.DB), with a progress box; then says how many images matched and
    // which did not, and fills the list again.
    void miImportDatClick();
    // The archives the last scan could not list, "path: why" (the status bar says how many).
    const std::vector<std::string>& refusedArchives() const { return refusedArchives_; }
    // Why the play store set its file aside or could not open, shown once at the first showing.
    QString playStoreProblem;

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
    void buildRecentMenus();
    void showListMenu(const QPoint& at);
    // The place and size kept in [KAPLOR Browser], read at creation and written at destruction.
    void restorePlace();
    void keepPlace();
    // Starts `path` as RunGame does; `remember` puts it into the recent files when it ran.
    bool runGameFile(const std::string& path, bool remember);
    // A game window has loaded `path` (the machine's image record describes it): it is the most
    // recent game from now, and its play time goes to its record.
    void gameStarted(const std::string& path);
    void applyScanPortion();
    void endFill();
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
    std::unique_ptr<FillCache> fillCache_;
    std::unique_ptr<RomScanWorker> scan_;
    bool scanDue_ = false;
    bool scanSorted_ = false;
    // The fill ended before every entry was read (cancelled): the list cache is not written.
    bool fillIncomplete_ = false;
    std::string keepAfterScan_;
    std::string scanFolder_;
    int scanTotal_ = 0;
    bool playProblemShown_ = false;
    bool pausedForGame_ = false;
    // Archives this scan could not list ("path: why"), said when the fill ends.
    std::vector<std::string> refusedArchives_;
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
