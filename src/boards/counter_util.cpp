/*
 * Shared counter helpers. cyclesToLines turns a 16-bit cycle count into lines using the divisor
 * kept in regs. startLineCounterBoard sets the power-on banks, puts one write handler on pages
 * 8-15 and installs downCounter255Step as the per-line hook. The counter-word and pattern-window
 * routines read and write state blocks in a fixed order, so each save and its load must stay
 * paired. loadPatternWindows writes through the offsets and sources already loaded into state, not
 * through the ppuMap pointers.
 */
#include "boards/counter_util.h"

#include <cstring>
#include <utility>

#include "boards/mapper.h"

namespace kaplor {

int32_t cyclesToLines(int32_t high, int32_t low) {
    // A state file may carry any divisor; a non-positive one falls back to the 114 cycles of a line.
    const int32_t perLine = regs.irqCyclesPerLine > 0 ? regs.irqCyclesPerLine : 114;
    // Example: high $12 and low $34 give 4660 cycles, and 4660 / 114 = 40 lines; the remainder is
    // dropped.
    return ((high & 0xFF) * 256 + (low & 0xFF)) / perLine;
}

int downCounter255Step() {
    if (!regs.irqEnabled) return 0;
    if (regs.irqCounter > 0) {
        --regs.irqCounter;
        return 0;
    }
    // A counter that is already at 0 when stepped fires, then stays stopped until the program
    // enables it again.
    regs.irqCounter = 255;
    regs.irqEnabled = 0;
    return 1;
}

void startLineCounterBoard(void (*write)(uint16_t, uint8_t)) {
    regs.irqCyclesPerLine = 114;
    mapPrg16(0, 0);
    mapPrg16(2, prgBanks16() - 1);
    mapInitialChr();
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = write;
    hooks.onLineEnd = downCounter255Step;
}

void saveCounterWords(StateWriter& out, int32_t second) {
    out.i32(regs.irqEnabled);
    out.i32(second);
    out.i32(regs.irqCounter);
    out.i32(regs.irqCountLow);
    out.i32(regs.irqCountHigh);
}

void loadCounterWords(StateReader& in, int32_t& second) {
    regs.irqEnabled = in.i32();
    second = in.i32();
    regs.irqCounter = in.i32();
    regs.irqCountLow = in.i32();
    regs.irqCountHigh = in.i32();
}

static uint8_t* patternTarget(int k) {
    const int32_t off = state.chrOffset[k];
    const bool rom = state.chrFromRom[k] != 0;
    uint8_t* base = rom ? mem.chrRom : mem.ppu;
    const uint32_t size = rom ? mem.chrSize : static_cast<uint32_t>(kPpuMemorySize);
    // Checking off > size first keeps size - off from wrapping when the window length is compared.
    if (!base || off < 0 || static_cast<uint32_t>(off) > size || size - off < kPatternWindowSize) return nullptr;
    return base + off;
}

void savePatternWindows(StateWriter& out) {
    for (int k = 0; k < 8; ++k) out.bytes(ppuMap.pattern[k], kPatternWindowSize);
}

void loadPatternWindows(StateReader& in) {
    uint8_t scratch[kPatternWindowSize];
    for (int k = 0; k < 8; ++k) {
        // A short file leaves the pattern data as it was rather than zeroing it.
        if (in.bytes(scratch, kPatternWindowSize))
            if (uint8_t* dst = patternTarget(k)) std::memcpy(dst, scratch, kPatternWindowSize);
    }
}

void swapPatternHalves() {
    // Only offsets, sources and pointers move; the pattern bytes stay where they are.
    for (int k = 0; k < 4; ++k) {
        std::swap(state.chrOffset[k], state.chrOffset[k + 4]);
        std::swap(state.chrFromRom[k], state.chrFromRom[k + 4]);
        std::swap(ppuMap.pattern[k], ppuMap.pattern[k + 4]);
    }
}

void mapPatternVideo(int window, int32_t offset) {
    const int32_t off = offset & (kPpuMemorySize - kPatternWindowSize);
    state.chrOffset[window] = off;
    state.chrFromRom[window] = 0;
    ppuMap.pattern[window] = mem.ppu + off;
}

}  // namespace kaplor
