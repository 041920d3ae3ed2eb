// The pads as a caller that drives frames itself hands them in.
#pragma once

#include <cstdint>

#include "core/pad_port.h"

namespace kaplor {

// Bit b of pads[p] = button b of pad p (A, B, Select, Start, Up, Down, Left, Right).
struct PadInput {
    uint8_t pads[kPadCount] = {};
};

}  // namespace kaplor
