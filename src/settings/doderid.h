// The emulator record: the folders and the per-game choices of the running game (file names of
// its states, battery, cheat and screenshot files derive from these). The runner owns the one
// record of a running machine and hands it to the services that need the folders.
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
    std::string romBaseName;
    int32_t cheatsEnabled = 0;
    int32_t saveSlot = 0;
    int32_t screenshotRequest = 0;
    int32_t screenshotTall = 0;

    // File names: the state file of `slot`, and the first free screenshot name.
    std::string saveStateFileName(int32_t slot) const;
    std::string freeScreenshotFileName() const;
};

}  // namespace kaplor
