// Sunsoft-3 (mapper 67): 2 KB CHR banks, a 16 KB PRG switch and a 16-bit CPU-cycle counter
// written as two bytes through one register; here the count drops by a line's 114 cycles after
// each line.
#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "core/machine.h"

namespace kaplor {

namespace {

void write(uint16_t address, uint8_t v) {
    switch (address & 0xF000) {
    case 0x8000:
    case 0x9000:
    case 0xA000:
    case 0xB000:
        if (mem.chrRom) mapChr2(((address >> 12) - 8) * 2, v);
        break;
    case 0xC000:
        // The two writes alternate on a toggle: low byte first, then high byte.
        if (!regs.irqMode)
            regs.irqCountLow = v;
        else
            regs.irqCountHigh = v;
        regs.irqMode = !regs.irqMode;
        regs.irqCounter = (regs.irqCountHigh & 0xFF) * 256 + (regs.irqCountLow & 0xFF) - 112;
        break;
    case 0xD000: regs.irqEnabled = (v & 0x10) ? 1 : 0; break;
    case 0xE000: mirrorFromTwoBits(v); break;
    case 0xF000: mapPrg16(0, v); break;
    default: break;
    }
}

int step() {
    if (!regs.irqEnabled) return 0;
    if (regs.irqCounter <= 0) {
        regs.irqEnabled = 0;
        return 1;
    }
    regs.irqCounter -= 114;
    return 0;
}

}  // namespace

void resetSunsoft3() {
    mapPrg16(0, 0);
    mapPrg16(2, prgBanks16() - 1);
    mapInitialChr();
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = write;
    hooks.onLineEnd = step;
    hooks.saveState = [](StateWriter& out) { saveCounterWords(out, regs.irqMode); };
    hooks.loadState = [](StateReader& in) { loadCounterWords(in, regs.irqMode); };
}

}  // namespace kaplor
