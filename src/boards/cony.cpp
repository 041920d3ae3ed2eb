// The Cony board (mapper 83) in its two layouts: images with more than 256 KB of CHR ROM use a
// 16 KB PRG register and 2 KB CHR banks, the others three 8 KB PRG registers and 1 KB CHR banks.
// The counter counts CPU cycles; here it counts lines.
#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "core/machine.h"

namespace kaplor {

namespace {

bool largeChr;

void write(uint16_t a, uint8_t v) {
    switch (a) {
    case 0x8000:
        if (largeChr) mapPrg16(0, v);
        break;
    case 0x8100:
        if (largeChr || (v & 0x70))
            mirrorVertical();
        else
            mirrorHorizontal();
        regs.irqMode = v & 0x80;
        break;
    case 0x8200:
        regs.irqEnabled = 0;
        regs.irqCountLow = v;
        regs.irqCounter = cyclesToLines(regs.irqCountHigh, regs.irqCountLow);
        break;
    case 0x8201:
        if (regs.irqMode) regs.irqEnabled = 1;
        regs.irqCountHigh = v;
        regs.irqCounter = cyclesToLines(regs.irqCountHigh, regs.irqCountLow);
        break;
    case 0x8300:
    case 0x8301:
    case 0x8302:
        if (!largeChr) mapPrg8(a - 0x8300, v);
        break;
    default:
        if (a >= 0x8310 && a <= 0x8317 && mem.chrRom) {
            const int k = a - 0x8310;
            if (!largeChr)
                mapChr1(k, v);
            else if (k == 0 || k == 1)
                mapChr2(k * 2, v);
            else if (k == 6 || k == 7)
                mapChr2((k - 4) * 2, v);
        }
        break;
    }
}

}  // namespace

void resetCony() {
    largeChr = chrBanks8() > 32;
    startLineCounterBoard(write);
    hooks.saveState = [](StateWriter& out) {
        out.i32(regs.irqCountLow);
        out.i32(regs.irqCountHigh);
        out.i32(regs.irqCyclesPerLine);
        out.i32(regs.irqLatch);
        out.i32(regs.irqCounter);
        out.i32(regs.irqEnabled);
    };
    hooks.loadState = [](StateReader& in) {
        regs.irqCountLow = in.i32();
        regs.irqCountHigh = in.i32();
        regs.irqCyclesPerLine = in.i32();
        regs.irqLatch = in.i32();
        regs.irqCounter = in.i32();
        regs.irqEnabled = in.i32();
    };
}

}  // namespace kaplor
