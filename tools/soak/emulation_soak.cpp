// Soak of the game window and its emulation thread, meant for a ThreadSanitizer build
// (tools/soak.sh): for the given number of seconds it starts games, pauses and resumes the
// window's runner (once, and nested: the pause is counted), switches between window and full
// screen (directly and through the hot key, which goes through the emulation thread's window
// request), saves and loads states, takes screenshots, resets, changes the save slot, hands
// actions to the runner from the user-interface thread (post) and closes the window, while the
// pacing timer feeds sound chunks to the SDL output. Prints how often each operation ran; exits 1
// when a game never presented a frame, a frame was presented while the runner was paused, the
// runner did not go on after its last resume, or a posted action was not carried out.
//
//   kaplor_soak SECONDS IMAGE [SEED]
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "desktop/display.h"
#include "desktop/game_window.h"
#include "desktop/keyboard.h"
#include "runner/actions.h"
#include "runner/runner.h"
#include "settings/config.h"

// The display device of these windows, as main() owns the program's.
static kaplor::DisplayDevice display;


// The game window while one exists (closed windows count until Qt deletes them).
inline kaplor::TfmPlay* findGameWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = dynamic_cast<kaplor::TfmPlay*>(w)) return form;
    return nullptr;
}

using namespace kaplor;

namespace {

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (t.elapsed() < ms);
}

bool waitForFrames(uint32_t count, int ms);

// Holds a key for two presented frames so the once-per-frame keyboard poll sees it, then lets go.
void tap(uint8_t vk) {
    keyboardSetKey(vk, true);
    waitForFrames(2, 2000);
    keyboardSetKey(vk, false);
}

bool waitForFrames(uint32_t count, int ms) {
    const uint32_t from = display.framesPresented.load();
    QElapsedTimer t;
    t.start();
    while (display.framesPresented.load() < from + count) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// What the runners reported over every game of the run (each open starts a new log).
uint32_t messagesSeen = 0;
uint32_t windowRequestsSeen = 0;

// Closes the game window; its runner's thread has ended when close() returns, so its log can be
// read. The window deletes itself.
void closeGame() {
    if (!findGameWindow()) return;
    TfmPlay* window = findGameWindow();
    window->close();
    messagesSeen += window->runner().log.messageCount;
    windowRequestsSeen += window->runner().log.windowRequestCount;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int failures = 0;

void fail(const char* what) {
    std::fprintf(stderr, "kaplor_soak: %s\n", what);
    ++failures;
}

// While the runner is paused its thread waits at the end of a picture: nothing is presented.
void holdPaused(int ms) {
    const uint32_t frames = display.framesPresented.load();
    pump(ms);
    if (display.framesPresented.load() != frames) fail("a frame was presented while the runner was paused");
}

// The actions posted from the user-interface thread, and how each shows in the runner once done.
const int32_t kPostedActions[] = {kActionSaveState, kActionLoadState, kActionScreenshot, kActionReset,
                                  kActionSlotUp,    kActionSlotDown,  kActionScreenMode, kActionShowFps};

// Posts `action` and checks its effect, reading the runner's state only while its thread is
// paused (the pause hands everything the thread wrote before it to this thread).
void postAndCheck(Runner& runner, int32_t action) {
    runner.pause();
    const FrontEndLog before = runner.log;
    const int32_t slot = runner.emulator().saveSlot;
    runner.resume();
    runner.post(action);
    // The picture that takes the action up may already be past the point where it looks; a
    // screenshot is taken at the next drawn picture after the one that asked for it.
    if (!waitForFrames(3, 5000)) {
        fail("no frames after a posted action");
        return;
    }
    runner.pause();
    const FrontEndLog& after = runner.log;
    switch (action) {
    case kActionSlotUp:
    case kActionSlotDown: {
        const int32_t expected = action == kActionSlotUp ? std::min(slot + 1, 9) : std::max(slot - 1, 0);
        if (runner.emulator().saveSlot != expected || after.messageCount <= before.messageCount)
            fail("a posted save-slot change was not carried out");
        break;
    }
    case kActionScreenMode:
        if (after.windowRequestCount != before.windowRequestCount + 1 || after.windowRequest != kActionScreenMode)
            fail("a posted full-screen switch did not reach the window");
        break;
    case kActionShowFps:
        if (after.showFps == before.showFps) fail("a posted frame-rate toggle was not carried out");
        break;
    default:
        if (after.messageCount <= before.messageCount) fail("a posted action showed no message");
        break;
    }
    runner.resume();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kaplor_soak SECONDS IMAGE [SEED]\n");
        return 2;
    }
    const long seconds = std::strtol(argv[1], nullptr, 10);
    const std::string image = argv[2];
    std::mt19937 rng(argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1u);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
    QApplication app(argc, argv);

    const std::string folder = std::filesystem::temp_directory_path().string() + "/kaplor-soak-" +
                               std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(folder);
    displayCreate(display);
    Configuration cfg;
    seedFirstRunKeys(cfg);
    cfg.soundEnable = 1;
    cfg.saveDir = cfg.rtsDir = cfg.cheatDir = cfg.picDir = folder;

    enum Op {
        kStart, kPause, kNestedPause, kSwitch, kSwitchKey, kSave, kLoad, kShot, kReset, kSlot, kPost, kClose, kOps
    };
    const char* names[kOps] = {"start",      "pause/resume", "nested pause", "full-screen switch",
                               "switch hot key", "save state", "load state", "screenshot",
                               "reset",      "save slot",    "posted action", "close"};
    long counts[kOps] = {};
    int stalled = 0;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < seconds * 1000) {
        if (!findGameWindow()) {
            openGameWindow(display, cfg, image);
            ++counts[kStart];
            if (!findGameWindow() || !waitForFrames(2, 10000)) {
                std::fprintf(stderr, "kaplor_soak: the game presented no frame\n");
                ++stalled;
                closeGame();
                if (stalled > 3) break;
                continue;
            }
        }
        Runner& runner = findGameWindow()->runner();
        // One close in forty operations; the others evenly spread.
        const int pick = static_cast<int>(rng() % 40);
        switch (pick == 0 ? kClose : 1 + pick % (kClose - 1)) {
        case kPause:
            runner.pause();
            ++counts[kPause];
            holdPaused(static_cast<int>(rng() % 10));
            runner.resume();
            break;
        case kNestedPause:
            // Two pausers: the thread stays paused until the second resume.
            runner.pause();
            runner.pause();
            ++counts[kNestedPause];
            if (runner.pauseDepth() != 2) fail("two pauses did not count two");
            holdPaused(static_cast<int>(rng() % 5));
            runner.resume();
            if (runner.pauseDepth() != 1) fail("a resume did not count down");
            holdPaused(static_cast<int>(rng() % 10));
            runner.resume();
            if (runner.pauseDepth() != 0 || !waitForFrames(1, 5000)) fail("the runner did not go on after its last resume");
            break;
        case kSwitch:
            findGameWindow()->toggleFullScreen();
            ++counts[kSwitch];
            break;
        case kSwitchKey:
            tap(kVkF1 + 10);
            ++counts[kSwitchKey];
            break;
        case kSave:
            tap(kVkF1 + 4);
            ++counts[kSave];
            break;
        case kLoad:
            tap(kVkF1 + 6);
            ++counts[kLoad];
            break;
        case kShot:
            tap(kVkF1 + 11);
            ++counts[kShot];
            break;
        case kReset:
            tap(kVkF1 + 1);
            ++counts[kReset];
            break;
        case kSlot:
            tap(rng() % 2 ? kVkF1 + 7 : kVkF1 + 5);
            ++counts[kSlot];
            break;
        case kPost:
            postAndCheck(runner, kPostedActions[rng() % std::size(kPostedActions)]);
            ++counts[kPost];
            break;
        case kClose:
            closeGame();
            ++counts[kClose];
            break;
        }
        pump(static_cast<int>(rng() % 25));
    }
    closeGame();
    displayDestroy(display);
    std::filesystem::remove_all(folder);
    // The hot keys' and posted actions' effects as the runners reported them, over every game.
    std::printf("soak: %ld s, %u frames presented; %u on-screen messages, %u window requests; %d failed checks\n",
                static_cast<long>(total.elapsed() / 1000), display.framesPresented.load(), messagesSeen,
                windowRequestsSeen, failures);
    for (int i = 0; i < kOps; ++i) std::printf("  %-20s %ld\n", names[i], counts[i]);
    return stalled > 0 || failures > 0 ? 1 : 0;
}
