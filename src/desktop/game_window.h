// The game window: shows the running game, starts and ends it, and carries out on the
// user-interface thread what the emulation thread's hot keys ask of the window (the switch
// between window and full screen, and the cheat editor, barcode and ROM information dialogs),
// each with the emulation paused.
#pragma once

#include <QRect>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class QMimeData;

namespace kaplor {

struct Configuration;

// A frame-skip setting as setFrameSkip takes it: mode 0 automatic or N = draw one frame in N,
// and the most frames skipped in a row in automatic mode.
struct FrameSkipPair {
    int32_t mode = 0;
    int32_t maximum = 5;
};

class TfmPlay : public QWidget {
public:
    explicit TfmPlay(QWidget* parent = nullptr);
    ~TfmPlay() override;

    // Settings, filled in before the window is shown.
    bool fullScreen = false;
    int fullScreenDepth = 8;
    int fullScreenScale = 1;
    int fullScreenVsync = 0;
    int fullScreenInterpolate = 0;
    int fullScreenScanline = 0;
    int windowScale = 1;
    int windowSurfaceScale = 1;
    int windowInterpolate = 0;
    int windowScanline = 0;
    FrameSkipPair fullScreenSkip;
    FrameSkipPair windowSkip;
    bool soundOn = true;
    bool joystickOn = true;
    std::string imageFile;
    // Where the window was last as a window: frame position and client size (an empty rect: never
    // placed, so it opens at windowScale's size). Kept up to date while it is a window, restored
    // when it opens and when it comes back from full screen; placeChanged hears every change.
    QRect windowPlace;
    std::function<void(const QRect&)> placeChanged;

    // The request the emulation thread posted last.
    std::atomic<uint32_t> pendingAction{0};
    // Re-entry flags of the three dialogs.
    bool cheatEditorOpen = false;
    bool barcodeOpen = false;
    bool romInfoOpen = false;
    // The dialogs, shown modally while the emulation is paused: the cheat editor, the barcode
    // dialog and the ROM information dialog of the running game. Tests may replace them; an
    // empty slot ignores its request.
    std::function<void(TfmPlay&)> cheatEditorDialog;
    std::function<void(TfmPlay&)> barcodeDialog;
    std::function<void(TfmPlay&)> romInfoDialog;
    // Called when the window has closed and ended its game (the main window shows itself again).
    std::function<void()> onClosed;

    // Shapes the form for full screen (no border) or a window (sizeable border, client area
    // 256 x 240 times windowScale) before it is shown.
    void setFullScreen(bool on);

    void FormShow();
    void FormClose();
    void FormKeyDown(uint8_t key);
    void FormResize();
    void toggleFullScreen();
    // Runs another image in this window in place of the running game (a file dropped on the
    // window). A file that cannot run is reported with showFailureBox and the game goes on.
    void replaceGame(const std::string& path);
    // Shows the form in its current mode (full screen or a normal window) and gives it the focus.
    void showInMode();

    // The emulation thread's request: stores `code` and queues the request key to the window.
    void postWindowRequest(uint32_t code);
    // Whether FormShow started a game (false after an image that did not load).
    bool gameStarted() const { return started_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void shapeForm();
    void rememberPlace();
    void runModalAction(bool& reentry, std::function<void(TfmPlay&)>& dialog);

    bool started_ = false;
    bool closed_ = false;
};

// The game window while one exists.
extern TfmPlay* fmPlay;

// The one local file a drag carries, or "" when it carries anything else.
std::string droppedFile(const QMimeData* data);

// Reports a failure that the game screen cannot show (the battery file written as the game
// closes, a dropped file that is not a game): one line on stderr and a warning box. Tests
// replace it.
extern std::function<void(const std::string&)> showFailureBox;

// Points the emulation's window and display hooks, the keyboard reader and the sound feed at
// the desktop program's. Called once before the first game starts.
void installDesktopHooks();

// Starts a game the way the main window does: hands the window, full-screen, frame-skip, sound,
// input, folder, renderer, cheat and screenshot settings of `cfg` to a new game window for
// `path` and shows it. The window deletes itself when closed. With `remember`, the window opens
// where its gameWindow* fields say and keeps them up to date.
// The program folder and the configured folders, as the running machine uses them.
void copyFoldersToEmulator(const Configuration& cfg);

TfmPlay* openGameWindow(const Configuration& cfg, const std::string& path, Configuration* remember = nullptr);

}  // namespace kaplor
