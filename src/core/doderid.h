// The emulator facade: per-game settings, folders and the emulation thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace kaplor {

class DODERID {
public:
    std::string programDir;  // every folder text ends with '/'
    std::string romDir;
    std::string saveDir;
    std::string rtsDir;
    std::string cheatDir;
    std::string picDir;
    uint32_t fpsWindowStart = 0;
    int32_t fpsFrames = 0;
    // Shared with the user-interface thread.
    std::atomic<uint8_t> running{0};
    std::atomic<uint8_t> paused{0};
    std::atomic<int32_t> soundRunning{0};  // set and cleared by the sound output
    int32_t waitForSound = 0;
    std::string romBaseName;
    int32_t cheatsEnabled = 0;
    int32_t saveSlot = 0;
    int32_t screenshotRequest = 0;
    int32_t screenshotTall = 0;
    std::thread thread;
    uint32_t threadId = 0;

    // Resets the machine and starts the emulation thread and the pacing timer. `attachInput` is
    // accepted for the desktop's sake: the keyboard snapshot is readable from any thread.
    void startEmulation(bool waitForSound, bool attachInput);
    // Stops pacing, sends the stop command and waits for the thread to end.
    void stopEmulation();
    // Sends the pause command and blocks until the thread is paused (taken at line 240, or
    // right away while the thread waits for sound). Returns at once when no thread runs.
    void pauseEmulation();
    void resumeEmulation();
    // Turns keyboard and joystick polling on or off.
    void setInputSources(bool keyboardOn, bool joystickOn);
    // Hands a request that needs the game window (window/full-screen switch, cheat editor,
    // barcode input, ROM information) to the user-interface thread.
    void postWindowRequest(uint32_t code);

    // File names: the state file of `slot`, and the first free screenshot name.
    std::string saveStateFileName(int32_t slot) const;
    std::string freeScreenshotFileName() const;
};

// The one emulator object of the program.
extern DODERID emulator;

}  // namespace kaplor
