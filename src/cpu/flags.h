// The status register held unpacked while the interpreter runs.
//
// Most instructions set N and Z from the same result byte, so instead of building P bit by bit
// the interpreter stores that byte twice: Z is "zeroByte is 0", N is bit 7 of signByte. V and C are
// kept as 0/1 values, and I, D, B and bit 5 stay in place in otherFlags. P is packed only when a
// program can see it (PHP, BRK, the end of a run) and unpacked through a 256-entry table.
#pragma once

#include <array>
#include <cstdint>

namespace kaplor {

struct UnpackedFlags {
    uint8_t zeroByte;     // 0 exactly when Z is set
    uint8_t signByte;     // bit 7 is N
    uint8_t overflowBit;  // V, 0 or 1
    uint8_t carryBit;     // C, 0 or 1
    uint8_t otherFlags;   // bits 2-5 of P in place (I, D, B, bit 5); other bits are ignored
};

// One entry per value of P: the four bytes that an unpack sets.
struct FlagBytes {
    uint8_t zeroByte;
    uint8_t overflowBit;
    uint8_t carryBit;
    uint8_t signByte;
};

constexpr std::array<FlagBytes, 256> makeFlagUnpackTable() {
    std::array<FlagBytes, 256> t{};
    for (int p = 0; p < 256; ++p) {
        t[p].zeroByte = (p & 0x02) ? 0 : 2;
        t[p].overflowBit = static_cast<uint8_t>((p >> 6) & 1);
        t[p].carryBit = static_cast<uint8_t>(p & 1);
        t[p].signByte = static_cast<uint8_t>(p & 0x80);
    }
    return t;
}

inline constexpr std::array<FlagBytes, 256> kFlagUnpackTable = makeFlagUnpackTable();

constexpr UnpackedFlags unpackFlags(uint8_t p) {
    const FlagBytes& b = kFlagUnpackTable[p];
    return {b.zeroByte, b.signByte, b.overflowBit, b.carryBit, p};
}

constexpr uint8_t packFlags(const UnpackedFlags& f) {
    return static_cast<uint8_t>((f.otherFlags & 0x3C) | (f.zeroByte == 0 ? 0x02 : 0) | ((f.overflowBit & 1) << 6) |
                                (f.signByte & 0x80) | f.carryBit);
}

static_assert(packFlags(unpackFlags(0x00)) == 0x00);
static_assert(packFlags(unpackFlags(0xFF)) == 0xFF);
static_assert(packFlags(unpackFlags(0x24)) == 0x24);
static_assert(packFlags(unpackFlags(0xC3)) == 0xC3);

}  // namespace kaplor
