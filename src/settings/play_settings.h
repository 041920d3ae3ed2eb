// Settings of the play features, in the INI section "KAPLOR Play" of our own.
#pragma once

#include <cstdint>

#include "input/play_keys.h"

namespace kaplor {

struct IniDocument;

struct PlaySettings {
    int32_t rewindSeconds = 60;     // 0: no rewind buffer; at most 600
    int32_t runAhead = 0;           // frames, 0-3
    int32_t fastForwardSpeed = 3;   // 2, 3 or 4 times, 0 = as fast as it goes
    int32_t pauseInBackground = 1;  // pause while the game window is not the active one
    PlayKeyMap keys = defaultPlayKeys();
    bool operator==(const PlaySettings&) const = default;
};

// Reads the section (values out of range fall back to the defaults) and writes it (nothing while
// every value is the default and the file has no such section yet).
void readPlaySettings(const IniDocument& doc, PlaySettings& play);
void writePlaySettings(IniDocument& doc, const PlaySettings& play);

}  // namespace kaplor
