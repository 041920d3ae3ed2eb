// Helpers for the board tests: load a synthetic image for a mapper, poke the bus, and describe
// what each CPU, pattern and nametable window currently shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "boards/mapper.h"
#include "core/machine.h"
#include "support/test_image.h"

namespace kaplor::test {

// The mapper numbers of the boards without an interrupt counter.
inline const std::vector<int>& latchMappers() {
    static const std::vector<int> list = {0,  1,  2,  3,  7,  8,  9,  10, 11,  15,  22,  32,  34,
                                          66, 68, 70, 71, 72, 75, 76, 77, 78,  79,  80,  82,  86,
                                          87, 88, 89, 92, 93, 94, 95, 97, 101, 113, 122, 180, 184,
                                          185, 225, 227, 228, 240, 241, 242, 243, 244, 245, 246, 255};
    return list;
}

inline bool loadBoard(int mapper, int prg16, int chr8, bool fourScreen = false, bool vertical = false) {
    ImageSpec spec;
    spec.mapper = mapper;
    spec.prg16 = prg16;
    spec.chr8 = chr8;
    spec.fourScreen = fourScreen;
    spec.vertical = vertical;
    return loadTestImage(spec, "board" + std::to_string(mapper) + ".nes");
}

// A CPU write through the page's handler, as the interpreter does it.
inline void busWrite(uint16_t address, uint8_t value) { cpuMap.writeHandler[address >> 12](address, value); }
inline uint8_t busRead(uint16_t address) { return cpuMap.readHandler[address >> 12](address); }

// Video memory windows are reported as kRam + their 1 KB (pattern) or 8 KB (CPU) index.
constexpr int kRam = 1000;
constexpr int kAny = -100;

// What CPU window 4 + slot shows: the 8 KB PRG bank, or kRam + CPU-block 8 KB index.
inline int prgSlot(int slot) {
    const int w = 4 + slot;
    return state.prgFromRom[w] ? prgBankInWindow(w) : kRam + state.prgOffset[w] / 0x2000;
}

inline std::array<int, 4> prgSlots() { return {prgSlot(0), prgSlot(1), prgSlot(2), prgSlot(3)}; }

// What pattern window k shows: the 1 KB CHR ROM bank, or kRam + video memory 1 KB index.
inline int chrWindow(int k) { return state.chrFromRom[k] ? chrBankInWindow(k) : kRam + state.chrOffset[k] / 0x400; }

inline std::array<int, 8> chrWindows() {
    std::array<int, 8> out{};
    for (int k = 0; k < 8; ++k) out[k] = chrWindow(k);
    return out;
}

// The nametable arrangement as four letters: A-D for the video memory areas, 'r' for CHR ROM.
inline std::string ntLayout() {
    std::string s;
    for (int n = 0; n < 4; ++n)
        s += state.ntFromRom[n] ? 'r' : static_cast<char>('A' + (state.ntOffset[n] - 0x2000) / 0x400);
    return s;
}

// --- expectation builders (8 KB PRG bank numbers, 1 KB CHR bank numbers) ---------------------
inline std::array<int, 4> P16(int at8000, int atC000) {
    return {2 * at8000, 2 * at8000 + 1, 2 * atC000, 2 * atC000 + 1};
}
inline std::array<int, 4> P32(int bank) { return {4 * bank, 4 * bank + 1, 4 * bank + 2, 4 * bank + 3}; }
inline std::array<int, 8> C8(int bank) {
    std::array<int, 8> out{};
    for (int k = 0; k < 8; ++k) out[k] = bank * 8 + k;
    return out;
}
inline std::array<int, 8> C4(int low, int high) {
    std::array<int, 8> out{};
    for (int k = 0; k < 4; ++k) {
        out[k] = low * 4 + k;
        out[4 + k] = high * 4 + k;
    }
    return out;
}
inline std::array<int, 8> ramChr() {
    std::array<int, 8> out{};
    for (int k = 0; k < 8; ++k) out[k] = kRam + k;
    return out;
}

// True when every window's pointer equals its source base plus offset and the whole window lies
// inside that source block.
inline bool windowsInsideBlocks(std::string* why = nullptr) {
    auto fail = [&](const std::string& s) {
        if (why) *why = s;
        return false;
    };
    if (!windowOffsetsValid(state)) return fail("offset outside its block");
    for (int w = 0; w < 8; ++w)
        if (cpuMap.window[w] != (state.prgFromRom[w] ? mem.prgRom : mem.cpu) + state.prgOffset[w])
            return fail("cpu window " + std::to_string(w) + " pointer disagrees with offset");
    for (int k = 0; k < 8; ++k)
        if (ppuMap.pattern[k] != (state.chrFromRom[k] ? mem.chrRom : mem.ppu) + state.chrOffset[k])
            return fail("pattern window " + std::to_string(k) + " pointer disagrees with offset");
    for (int n = 0; n < 4; ++n)
        if (ppuMap.nametable[n] != (state.ntFromRom[n] ? mem.chrRom : mem.ppu) + state.ntOffset[n])
            return fail("nametable " + std::to_string(n) + " pointer disagrees with offset");
    return true;
}

}  // namespace kaplor::test
