// Sunsoft FME-7 (mapper 69): a command register and a parameter register drive eight 1 KB CHR
// banks, four PRG windows (the one at $6000 can be ROM or cartridge RAM), the mirroring and a
// 16-bit CPU-cycle down-counter, stepped here by lines. The 5B sound registers are not emulated.
#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "core/machine.h"

namespace kaplor {

namespace {

void write(uint16_t a, uint8_t v);

void loadCount() {
    regs.irqCounter = cyclesToLines(regs.irqCountHigh, regs.irqCountLow);
    // Written during vertical blank, the count also covers the lines left until the frame starts.
    if (state.scanline > 240) regs.irqCounter += state.scanline - 240;
}

void parameter(uint8_t v) {
    const int c = regs.command;
    if (c < 8) {
        if (mem.chrRom) mapChr1(c, v);
        return;
    }
    switch (c) {
    case 8:
        if ((v & 0xC0) == 0xC0) {
            mapCartRamAt6000();
            cpuMap.writeHandler[6] = cpuMap.writeHandler[7] = writePlain;
        } else {
            mapPrg8At6000(v);
            // ROM at $6000: writes there go to the register handler, which ignores them.
            cpuMap.writeHandler[6] = cpuMap.writeHandler[7] = write;
        }
        cpuMap.readHandler[6] = cpuMap.readHandler[7] = readThroughWindow;
        break;
    case 9:
    case 10:
    case 11: mapPrg8(c - 9, v); break;
    case 12: mirrorFromTwoBits(v); break;
    case 13: regs.irqEnabled = v & 1; break;
    case 14:
        regs.irqCountLow = v;
        loadCount();
        break;
    default:
        regs.irqCountHigh = v;
        loadCount();
        break;
    }
}

void write(uint16_t a, uint8_t v) {
    if (a == 0x8000)
        regs.command = v & 0x0F;
    else if (a == 0xA000)
        parameter(v);
}

}  // namespace

void resetSunsoftFme7() {
    regs.command = 0;
    startLineCounterBoard(write);
    hooks.saveState = [](StateWriter& out) {
        saveCounterWords(out, regs.irqMode);
        out.u8(regs.command);
    };
    hooks.loadState = [](StateReader& in) {
        loadCounterWords(in, regs.irqMode);
        regs.command = in.u8() & 0x0F;
    };
}

}  // namespace kaplor
