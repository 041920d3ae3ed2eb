// The emulator facade: per-game settings, folders and the emulation thread.
#pragma once

#include <cstdint>
#include <string>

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
    uint8_t running = 0;
    uint8_t paused = 0;
    int32_t soundRunning = 0;
    int32_t waitForSound = 0;
    std::string romBaseName;
    int32_t cheatsEnabled = 0;
    int32_t saveSlot = 0;
    int32_t screenshotRequest = 0;
    int32_t screenshotTall = 0;
};

// The one emulator object of the program.
extern DODERID emulator;

}  // namespace kaplor
