// The emulation loop and the hot-key actions, and what the emulation thread hands to the game
// window.
//
// The loop runs one pass per scanline: the CPU slice (with the sprite-DMA stall), the line step
// of the scheduler, pausing, cheats, screenshot and frame rate at presented frames, the delayed
// NMI, interrupt entry and the pending action. DODERID (core/doderid.h) runs it on its own thread;
// headless runs and tests call it directly.
#pragma once

#include <cstdint>
#include <string>

namespace kaplor {

// Bits of actionWord.
enum Action : int32_t {
    kActionSaveState = 0x1,
    kActionLoadState = 0x2,
    kActionPause = 0x4,
    kActionResume = 0x8,
    kActionReset = 0x10,
    kActionScreenMode = 0x20,    // window request
    kActionCheatEditor = 0x40,   // window request
    kActionCheatSwitch = 0x80,
    kActionFrameSkip = 0x100,
    kActionSlotUp = 0x200,
    kActionSlotDown = 0x400,
    kActionScreenshot = 0x800,
    kActionDiskPrevious = 0x2000,
    kActionDiskInsert = 0x4000,
    kActionRomInfo = 0x10000,    // window request
    kActionShowFps = 0x20000,
    kActionBarcode = 0x40000,    // window request
    kActionDiskNext = 0x80000,
};

// The game window's side of the emulation thread. Each hook is optional (null when headless) and
// is called on the emulation thread; the desktop installs them before it starts emulation. A hook
// must not pause or stop emulation itself (that would wait for its own thread): work that needs
// the user interface is posted to it.
// The message overlay: shows `text` (at most 99 bytes) for 60 frames.
extern void (*displaySetMessage)(const char* text);
// The frame rate to show, measured over windows of at least 500 ms.
extern void (*displaySetFps)(int32_t framesPerSecond);
// Toggles the frame-rate display.
extern void (*displayToggleFps)();
// Stores `code` as the window's pending request and posts it to the window (key-down message
// with virtual key 5 on the original platform); the window performs it on its own thread.
extern void (*windowRequestHook)(uint32_t code);

// What the emulation thread handed out last, kept whether or not hooks are installed; headless
// runs and tests read it. Written on the emulation thread only.
struct FrontEndLog {
    char message[100];           // last message, cut to 99 bytes
    uint32_t messageCount;       // messages so far
    uint32_t messageFrame;       // framesRun when the last message was set
    uint32_t windowRequest;      // last window request code
    uint32_t windowRequestCount;
    int32_t fpsValue;            // last frame rate handed out
    int32_t showFps;             // frame-rate display state as toggled by the action
};
extern FrontEndLog frontEndLog;
void clearFrontEndLog();

// Hands a message to the overlay (cut to 99 bytes without splitting a UTF-8 sequence).
void showMessage(const std::string& text);
// The overlay's text for an action that failed: "<action> failed: <reason> - <file>", so the
// reason stays visible when a long file name is cut.
std::string failureMessage(const std::string& action, const std::string& reason, const std::string& file);

// Starts a loop on the calling thread (lineCarry = 0).
void beginEmulationLoop();
// One pass of the loop. Returns true when the loop must end (stop command).
bool emulationPass();
// Runs passes up to and including the next line-240 step. Returns false when the loop ended.
bool runOneFrame();
// Performs the action pending in actionWord (the loop does this when the step requests it).
void performActions();

}  // namespace kaplor
