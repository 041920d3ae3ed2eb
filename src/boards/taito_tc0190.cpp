// Taito TC0190 bank registers with the TC0690 scanline counter (mapper 33). The TC0690's
// counter counts up per visible line from the latch and interrupts after passing 255; a write to
// $E000 marks the board as a TC0690, after which $8000 no longer sets the mirroring.
#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "boards/mmc3.h"
#include "core/machine.h"

namespace kaplor {

namespace {

uint8_t tc0690;

void mirrorBit6(uint8_t v) {
    if (v & 0x40)
        mirrorHorizontal();
    else
        mirrorVertical();
}

void write(uint16_t a, uint8_t v) {
    switch (a) {
    case 0x8000:
        mapPrg8(0, v & 0x1F);
        if (!tc0690) mirrorBit6(v);
        break;
    case 0x8001: mapPrg8(1, v & 0x1F); break;
    case 0x8002: mapChr2(0, v); break;
    case 0x8003: mapChr2(2, v); break;
    case 0xA000:
    case 0xA001:
    case 0xA002:
    case 0xA003: mapChr1(4 + (a & 3), v); break;
    case 0xC000: regs.irqLatch = v; break;
    case 0xC001:
    case 0xE001:
        regs.irqCounter = regs.irqLatch;
        regs.irqEnabled = v;
        break;
    case 0xC002:
    case 0xE002:
        regs.irqCounter = regs.irqLatch;
        regs.irqEnabled = 1;
        break;
    case 0xC003:
    case 0xE003: regs.irqEnabled = 0; break;
    case 0xE000:
        tc0690 = 1;
        mirrorBit6(v);
        break;
    default: break;
    }
}

int clock(int) {
    if (!renderingOn() || !regs.irqEnabled) return 0;
    if (regs.irqCounter < 256) {
        ++regs.irqCounter;
        return 0;
    }
    regs.irqCounter = regs.irqLatch;
    regs.irqEnabled = 0;
    return 1;
}

void save(StateWriter& out) {
    out.i32(regs.irqEnabled);
    out.i32(regs.irqCounter);
    out.i32(regs.irqLatch);
}

void load(StateReader& in) {
    regs.irqEnabled = in.i32();
    regs.irqCounter = in.i32();
    regs.irqLatch = in.i32();
}

}  // namespace

void resetTaitoTc0190() {
    tc0690 = 0;
    mmc3StartState();
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = write;
    hooks.onVisibleLine = clock;
    hooks.saveState = save;
    hooks.loadState = load;
    // Whether a $E000 write has marked the board as a TC0690 is not in the state block.
    hooks.saveExtras = [](StateWriter& out) { out.u8(tc0690); };
    hooks.loadExtras = [](StateReader& in) { tc0690 = in.u8() ? 1 : 0; };
}

}  // namespace kaplor
