// Irem H-3001 (mapper 65): 8 KB PRG banks with a swappable fixed bank, 1 KB CHR banks and a
// 16-bit CPU-cycle down-counter, stepped here by lines.
#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "core/machine.h"

namespace kaplor {

namespace {

// The last value written to $9000; its bit 1 picks whether the $8000 register lands at $8000 or
// $C000.
uint8_t prgMode;

void write(uint16_t address, uint8_t v) {
    // Only A15-A12 and A3-A0 decode, so for example $B0F3 reaches the same CHR register as $B003.
    const uint16_t a = address & 0xF00F;
    if ((a & 0xF008) == 0xB000) {
        if (mem.chrRom) mapChr1(a & 7, v);
        return;
    }
    switch (a) {
    case 0x8000: mapPrg8((prgMode & 2) ? 2 : 0, v); break;
    case 0x9000:
        prgMode = v;
        // Places the second-to-last 8 KB bank in the slot the $8000 register gave up: $C000 when
        // bit 1 is clear, $8000 when it is set.
        mapPrg8((v & 2) ? 0 : 2, prgBanks8() - 2);
        break;
    case 0x9001:
        // Values other than 0 that have neither bit 7 nor bit 6 set leave the mirroring as it was.
        if (v == 0)
            mirrorVertical();
        else if (v & 0x80)
            mirrorHorizontal();
        else if (v & 0x40)
            mirrorScreenA();
        break;
    case 0x9003:
        if (v & 0x80) regs.irqEnabled = 1;
        break;
    case 0x9004:
        if (v & 0x80) regs.irqEnabled = 0;
        break;
    case 0x9005:
    case 0x9006:
        if (a == 0x9005)
            regs.irqCountHigh = v;
        else
            regs.irqCountLow = v;
        // Either half reloads the counter at once from both halves, converted to lines.
        regs.irqCounter = cyclesToLines(regs.irqCountHigh, regs.irqCountLow);
        break;
    case 0xA000: mapPrg8(1, v); break;
    default: break;
    }
}

void save(StateWriter& out) {
    // The divisor travels as the second counter word.
    saveCounterWords(out, regs.irqCyclesPerLine);
    out.u8(prgMode);
}

void load(StateReader& in) {
    loadCounterWords(in, regs.irqCyclesPerLine);
    prgMode = in.u8();
}

}  // namespace

void resetIremH3001() {
    prgMode = 0;
    startLineCounterBoard(write);
    hooks.saveState = save;
    hooks.loadState = load;
}

}  // namespace kaplor
