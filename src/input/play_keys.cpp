#include "input/play_keys.h"

#include "input/pads.h"

namespace kaplor {

PlayKeyMap defaultPlayKeys() {
    PlayKeyMap map{};
    map.keys[kPlayRewind] = 0x08;             // Backspace
    map.keys[kPlayFastForward] = 0x09;        // Tab
    map.keys[kPlayFastForwardToggle] = 0xC0;  // `
    map.keys[kPlayPause] = 0x13;              // Pause
    map.keys[kPlayFrameAdvance] = 0xDC;       // backslash
    return map;
}

uint32_t playKeysHeld(const uint8_t keys[256], const PlayKeyMap& map) {
    uint32_t held = 0;
    for (int k = 0; k < kPlayKeyCount; ++k) {
        const bool key = map.keys[k] != 0 && (keys[map.keys[k]] & 0x80);
        const bool joy = map.joyCodes[k] != 0 && joystickInputDown(map.joysticks[k], map.joyCodes[k]);
        if (key || joy) held |= 1u << k;
    }
    return held;
}

}  // namespace kaplor
