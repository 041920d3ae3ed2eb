// The play keys: rewind and fast-forward while held, a fast-forward toggle, pause and frame
// advance. Each is a keyboard key (Windows virtual-key code) and optionally a joystick input
// (joystick number and input code as the pads use them), polled with the pads at every picture
// end. Their settings live in an INI section of our own.
#pragma once

#include <cstdint>

namespace kaplor {

enum PlayKey : int {
    kPlayRewind = 0,
    kPlayFastForward = 1,
    kPlayFastForwardToggle = 2,
    kPlayPause = 3,
    kPlayFrameAdvance = 4,
    kPlayKeyCount = 5,
};

struct PlayKeyMap {
    uint8_t keys[kPlayKeyCount];
    int32_t joysticks[kPlayKeyCount];  // joystick number, counted from 0
    int32_t joyCodes[kPlayKeyCount];   // 0: none
    bool operator==(const PlayKeyMap&) const = default;
};

// Backspace rewinds, Tab fast-forwards, ` toggles fast-forward, Pause pauses, \ advances a frame.
PlayKeyMap defaultPlayKeys();

// Bit k set when play key k is down on the keyboard snapshot `keys` (bit 7 = down) or on its
// joystick input.
uint32_t playKeysHeld(const uint8_t keys[256], const PlayKeyMap& map);

}  // namespace kaplor
