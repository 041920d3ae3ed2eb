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

#include "desktop/cheat_editor.h"
#include "library/play_store.h"
#include "runner/runner.h"

class QMimeData;

namespace kaplor {

struct Configuration;
struct DisplayDevice;

// The desktop's side of a runner: frames, messages and the frame rate go to the display, the
// keyboard is the window's. The game window adds its window requests; the preview its pacing.
class DesktopFrontEnd : public FrontEnd {
public:
    explicit DesktopFrontEnd(DisplayDevice& display) : display_(display) {}
    void presentFrame() override;
    void showMessage(const char* text) override;
    void showFps(int32_t framesPerSecond) override;
    void toggleFps() override;
    void readKeyboard(uint8_t keys[256]) override;
    void clearKeyboard() override;

private:
    DisplayDevice& display_;
};

class TfmPlay : public QWidget {
public:
    // `display` is the program's display device; the window shows its pictures there.
    explicit TfmPlay(DisplayDevice& display, QWidget* parent = nullptr);
    ~TfmPlay() override;

    DisplayDevice& display;

    // Settings, filled in before the window is shown. The full-screen and window picture options
    // (depth, scales, vsync, interpolation, scanlines) are the display's own (DisplayDevice), set
    // once by openGameWindow; the window reads them from there at every mode switch.
    bool fullScreen = false;
    int windowScale = 1;
    FrameSkipPair fullScreenSkip;
    FrameSkipPair windowSkip;
    bool soundOn = true;
    bool joystickOn = true;
    std::string imageFile;
    // What the runner opens the game with (settingsFor(configuration, RunnerUse::game)); the frame
    // skip and sound above override its own.
    RunnerSettings runnerSettings;
    // The request the emulation thread posted last.
    std::atomic<uint32_t> pendingAction{0};
    // Where the window was last as a window: frame position and client size (an empty rect: never
    // placed, so it opens at windowScale's size). Kept up to date while it is a window, restored
    // when it opens and when it comes back from full screen; placeChanged hears every change.
    QRect windowPlace;
    std::function<void(const QRect&)> placeChanged;

    // The cheat editor's method and value while this game runs.
    CheatEditorChoices cheatChoices;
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
    // The state slots: the keys (virtual-key codes, 0 none) that open the slot window and undo
    // the last state load, the window's re-entry flag, and the window itself (tests may replace
    // it; an empty slot ignores the key).
    uint8_t slotWindowKey = 0x24;
    uint8_t undoLoadKey = 0;
    bool slotWindowOpen = false;
    std::function<void(TfmPlay&)> slotWindowDialog;
    // Puts back the game as it was before the last state load, with the emulation paused, and
    // says so on the screen.
    void undoStateLoad();
    // Called when the window has closed and ended its game (the main window shows itself again).
    std::function<void()> onClosed;
    // Play time: onGameStarted hears of each game the window loads (a dropped one too), and
    // onPlayTime gets the whole seconds it ran unpaused, every minute and when it ends.
    std::function<void(const std::string& path)> onGameStarted;
    std::function<void(int64_t seconds)> onPlayTime;

    // Shapes the form for full screen (no border) or a window (sizeable border, client area
    // 256 x 240 times windowScale) before it is shown.
    void setFullScreen(bool on);

    void FormShow();
    void FormClose();
    void FormKeyDown(uint8_t key);
    // Carries out a request of the running game's hot keys that needs this window (window /
    // full-screen switch, cheat editor, barcode input, ROM information). The runner's front end
    // queues it to this window's thread.
    void windowRequest(uint32_t code);
    void FormResize();
    void toggleFullScreen();
    // Runs another image in this window in place of the running game (a file dropped on the
    // window). A file that cannot run is reported with showFailureBox and the game goes on.
    void replaceGame(const std::string& path);
    // Shows the form in its current mode (full screen or a normal window) and gives it the focus.
    void showInMode();

    // The emulation thread's request: stores `code` in pendingAction and queues a call of
    // windowRequest to the window's thread.
    void postWindowRequest(uint32_t code);
    // Whether FormShow started a game (false after an image that did not load).
    bool gameStarted() const { return started_; }
    // Whether the game runs unheard because no sound device could be opened.
    bool soundMissing() const { return soundMissing_; }
    // The runner of this window's game.
    Runner& runner() { return runner_; }
    // Pause while the window is not the active one or is minimised (the play settings' option).
    bool pauseInBackground = true;
    // Whether the window holds the game paused because it is in the background.
    bool pausedInBackground() const { return backgroundPaused_; }
    // The play mark drawn over the picture (PlayMark), as the emulation thread last set it.
    int playMark() const { return playMark_.load(); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void shapeForm();
    void rememberPlace();
    void runModalAction(bool& reentry, std::function<void(TfmPlay&)>& dialog);

    // Window requests reach the window as queued calls, never directly from the emulation thread.
    class FrontEnd : public DesktopFrontEnd {
    public:
        explicit FrontEnd(TfmPlay& window) : DesktopFrontEnd(window.display), window_(window) {}
        void requestWindow(uint32_t action) override;
        void showPlayMark(int mark) override;

    private:
        TfmPlay& window_;
    };

    void followActivation();
    // Counts the last second of play and hands over the counted minutes (all when `ending`).
    void countPlay(bool ending);

    bool started_ = false;
    bool soundMissing_ = false;
    bool backgroundPaused_ = false;
    int modalDialogs_ = 0;
    std::atomic<int> playMark_{0};
    PlayClock playClock_;
    int playTimer_ = 0;
    bool closed_ = false;
    FrontEnd frontEnd_{*this};
    Runner runner_{frontEnd_};
};


// The one local file a drag carries, or "" when it carries anything else.
std::string droppedFile(const QMimeData* data);

// Reports a failure that the game screen cannot show (the battery file written as the game
// closes, a dropped file that is not a game): one line on stderr, and a warning box with the
// line in Japanese (japaneseFailureLine). Tests replace it.
extern std::function<void(const std::string&)> showFailureBox;

// Starts a game the way the main window does: hands the window, full-screen, frame-skip, sound,
// input, folder, renderer, cheat and screenshot settings of `cfg` to a new game window for
// `path` and shows it. The window deletes itself when closed. With `remember`, the window opens
// where its gameWindow* fields say and keeps them up to date.
TfmPlay* openGameWindow(DisplayDevice& display, const Configuration& cfg, const std::string& path,
                        Configuration* remember = nullptr);

}  // namespace kaplor
