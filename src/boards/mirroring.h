// The mirroring-register decodes that several boards share.
#pragma once

#include <cstdint>

#include "ppu/ppu.h"

namespace kaplor {

// Konami-style two-bit mirroring select: 0 vertical, 1 horizontal, 2 screen A, 3 screen B.
inline void mirrorFromTwoBits(int v) {
    switch (v & 3) {
    case 0: mirrorVertical(); break;
    case 1: mirrorHorizontal(); break;
    case 2: mirrorScreenA(); break;
    default: mirrorScreenB(); break;
    }
}

// The pirate MMC3 mirroring register: bit 6 forces screen B, otherwise bit 0 picks horizontal.
inline void mirrorScreenBOrHv(uint8_t v) {
    if (v & 0x40)
        mirrorScreenB();
    else if (v & 1)
        mirrorHorizontal();
    else
        mirrorVertical();
}

// The MMC3 mirroring register (and many simpler boards'): bit 0 picks horizontal, otherwise
// vertical.
inline void mirrorHv(uint8_t v) {
    if (v & 1)
        mirrorHorizontal();
    else
        mirrorVertical();
}

}  // namespace kaplor
