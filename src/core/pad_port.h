// The controller ports as the game reads them: $4016 and $4017 are serial shift registers over
// the buttons of four pads (pads 1/2 in bit 0, pads 3/4 in bit 1). The input service
// (input/pads.h) samples the keyboard and joysticks once per frame and sets padButtons.
#pragma once

#include <cstdint>

namespace kaplor {

constexpr int kPadCount = 4;
constexpr int kPadButtons = 8;

enum PadButton : int {
    kButtonA, kButtonB, kButtonSelect, kButtonStart, kButtonUp, kButtonDown, kButtonLeft, kButtonRight
};

// Bit b of pad p: button b reads as pressed (turbo already added, opposite directions already
// cancelled).
extern uint8_t padButtons[kPadCount];

// The byte a CPU read of $4016 (port 0) or $4017 (port 1) returns at serial position
// `bitIndex` (0-7: A, B, Select, Start, Up, Down, Left, Right): pads 1/2 in bit 0, pads 3/4 in
// bit 1, all other bits 0.
inline uint8_t padSerialRead(int port, int bitIndex) {
    const int first = port & 1;  // port 0: pads 1 and 3; port 1: pads 2 and 4
    const int button = bitIndex & 7;
    return static_cast<uint8_t>(((padButtons[first] >> button) & 1) | (((padButtons[first + 2] >> button) & 1) << 1));
}

}  // namespace kaplor
