// Soak of the game window and its emulation thread, meant for a ThreadSanitizer build
// (tools/soak.sh): for the given number of seconds it starts games, pauses and resumes the thread,
// switches between window and full screen (directly and through the hot key, which goes through
// the emulation thread's window request), saves and loads states, takes screenshots, resets,
// changes the save slot and closes the window, while the pacing timer feeds sound chunks from the
// SDL output. Prints how often each operation ran; exits 1 when a game never presented a frame.
//
//   kaplor_soak SECONDS IMAGE [SEED]
#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "core/doderid.h"
#include "core/emulation.h"
#include "settings/config.h"
#include "video/display_qt.h"
#include "video/keyboard_qt.h"
#include "video/play_form_qt.h"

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
    installDesktopHooks();
    displayCreate();
    Configuration cfg;
    seedFirstRunKeys(cfg);
    cfg.soundEnable = 1;
    cfg.saveDir = cfg.rtsDir = cfg.cheatDir = cfg.picDir = folder;

    enum Op { kStart, kPause, kSwitch, kSwitchKey, kSave, kLoad, kShot, kReset, kSlot, kClose, kOps };
    const char* names[kOps] = {"start",  "pause/resume", "full-screen switch", "switch hot key", "save state",
                               "load state", "screenshot", "reset", "save slot", "close"};
    long counts[kOps] = {};
    int stalled = 0;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < seconds * 1000) {
        if (!fmPlay) {
            openGameWindow(cfg, image);
            ++counts[kStart];
            if (!fmPlay || !waitForFrames(2, 10000)) {
                std::fprintf(stderr, "kaplor_soak: the game presented no frame\n");
                ++stalled;
                if (fmPlay) fmPlay->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                if (stalled > 3) break;
                continue;
            }
        }
        // One close in forty operations; the others evenly spread.
        const int pick = static_cast<int>(rng() % 40);
        switch (pick == 0 ? kClose : 1 + pick % (kClose - 1)) {
        case kPause:
            emulator.pauseEmulation();
            ++counts[kPause];
            pump(static_cast<int>(rng() % 10));
            emulator.resumeEmulation();
            break;
        case kSwitch:
            fmPlay->toggleFullScreen();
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
        case kClose:
            fmPlay->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ++counts[kClose];
            break;
        }
        pump(static_cast<int>(rng() % 25));
    }
    if (fmPlay) {
        fmPlay->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    displayDestroy();
    std::filesystem::remove_all(folder);
    // The hot keys' effects as the emulation thread reported them, over every game of the run.
    std::printf("soak: %ld s, %u frames presented; %u on-screen messages, %u window requests\n",
                static_cast<long>(total.elapsed() / 1000), display.framesPresented.load(), frontEndLog.messageCount,
                frontEndLog.windowRequestCount);
    for (int i = 0; i < kOps; ++i) std::printf("  %-20s %ld\n", names[i], counts[i]);
    return stalled > 0 ? 1 : 0;
}
