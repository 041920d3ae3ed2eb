// Pirate boards with counters of their own: the SMB2 conversion board (mapper 40), the line-8
// board of mapper 91 and the VRC4-style board of mapper 252 with writable CHR banks.
#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "boards/mmc3.h"
#include "core/machine.h"

namespace kaplor {

// --- mapper 40: SMB2 conversion ----------------------------------------------------------------
// 8 KB of PRG ROM at $6000 (offset $C000), the last 32 KB at $8000 with a switchable 8 KB at $C000.
// The counter runs on every visible line whether or not the picture is on, and once it has run
// out it requests an interrupt on every line until the program disables it.

namespace {

void smb2Write(uint16_t a, uint8_t v) {
    if (a < 0xA000) {
        regs.irqEnabled = 0;
        regs.irqCounter = 16;
    } else if (a < 0xC000) {
        regs.irqEnabled = 1;
    } else if (a >= 0xE000) {
        mapPrg8(2, v);
    }
}

int smb2Clock(int) {
    if (!regs.irqEnabled) return 0;
    // Clamped so that a counter left running for hours cannot wrap around.
    if (regs.irqCounter > -1) regs.irqCounter = decrementWrapping(regs.irqCounter);
    return regs.irqCounter <= 0 ? 1 : 0;
}

}  // namespace

void resetSmb2Conversion() {
    mapPrg32(prgBanks32() - 1);
    mapPrg8At6000(0xC000 / 0x2000);
    if (mem.chrRom) mapChr8(0);
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = smb2Write;
    hooks.onVisibleLine = smb2Clock;
}

// --- mapper 91 ------------------------------------------------------------------------------------
// 2 KB CHR registers at $6000-$6003, 8 KB PRG registers at $7000-$700B; the counter requests an
// interrupt every eighth line from line 20 on. The board's chip is an MMC3-style counter of A12
// rises with its reload value fixed at 7: a machine that clocks it from A12 takes $7006 as the
// MMC3's off-and-acknowledge and $7007 as a reload of 7 and on.

namespace {

void pirate91Write(uint16_t a, uint8_t v) {
    switch (a) {
    case 0x6000:
    case 0x6001:
    case 0x6002:
    case 0x6003:
        if (mem.chrRom) mapChr2((a & 3) * 2, v);
        break;
    case 0x7000:
    case 0x7002:
    case 0x7008:
    case 0x700A: mapPrg8(0, v); break;
    case 0x7001:
    case 0x7003:
    case 0x7009:
    case 0x700B: mapPrg8(1, v); break;
    case 0x7006:
        regs.irqEnabled = 0;
        mmc3CounterHandOff(0xE000, v);
        break;
    case 0x7007:
        regs.irqEnabled = 1;
        mmc3CounterHandOff(0xC000, 7);
        mmc3CounterHandOff(0xC001, v);
        mmc3CounterHandOff(0xE001, v);
        break;
    default: break;
    }
}

int pirate91Step() {
    if (!regs.irqEnabled || state.scanline < 20) return 0;
    regs.irqCounter = incrementWrapping(regs.irqCounter);
    if (regs.irqCounter <= 7 && regs.irqCounter >= 0) return 0;
    regs.irqCounter = 0;
    return 1;
}

void pirate91Save(StateWriter& out) {
    out.i32(regs.irqCounter);
    out.i32(regs.irqEnabled);
}

void pirate91Load(StateReader& in) {
    regs.irqCounter = in.i32();
    regs.irqEnabled = in.i32();
}

}  // namespace

void resetPirate91() {
    mapPrg16(0, 0);
    mapPrg16(2, prgBanks16() - 1);
    mapInitialChr();
    for (int p = 6; p < 16; ++p) cpuMap.writeHandler[p] = pirate91Write;
    hooks.onLineEnd = pirate91Step;
    hooks.saveState = pirate91Save;
    hooks.loadState = pirate91Load;
}

// --- mapper 252 -------------------------------------------------------------------------------------
// VRC4-like registers; each pattern window has an 8-bit bank number written as a low nibble and
// bits 4-6. Pattern writes always store through the windows, into CHR ROM's copy as well, so the
// state keeps the 8 KB of pattern data the windows show.

namespace {

int32_t chr252[8];

void map252(int k) { mapChr1(k, chr252[k] & 0xFF); }

void pirate252Write(uint16_t a, uint8_t v) {
    if (a >= 0x8000 && a < 0x9000) {
        mapPrg8(0, v);
        return;
    }
    if (a >= 0xA000 && a < 0xB000) {
        mapPrg8(1, v);
        return;
    }
    if (a >= 0xB000 && a < 0xF000 && (a & 0x0FF3) == 0) {
        // $B000/$B004/$B008/$B00C ... $E00C: window = 2 per $1000 step, +1 for the $x008 ones.
        const int k = ((a - 0xB000) >> 12) * 2 + ((a >> 3) & 1);
        if (a & 4)
            chr252[k] = (chr252[k] & 0x8F) | ((v & 7) << 4);
        else
            chr252[k] = (chr252[k] & 0xF0) | (v & 0x0F);
        map252(k);
        return;
    }
    switch (a) {
    case 0x9008:
        if (v & 1)
            mirrorVertical();
        else
            mirrorHorizontal();
        break;
    case 0xF000: regs.irqEnabled = 1; break;
    case 0xF408: regs.irqEnabled = 0; break;
    case 0xF004:
        regs.irqCountLow = v;
        regs.irqCounter = 16 * v + (regs.irqCountHigh & 0xFF);
        break;
    case 0xF008:
        regs.irqCountHigh = v;
        regs.irqCounter = 16 * (regs.irqCountLow & 0xFF) + v;
        break;
    default: break;
    }
}

int pirate252Step() {
    if (!regs.irqEnabled) return 0;
    if (regs.irqCounter <= 254) {
        regs.irqCounter = incrementWrapping(regs.irqCounter);
        return 0;
    }
    regs.irqCounter = 0;
    regs.irqEnabled = 0;
    return 1;
}

void pirate252Save(StateWriter& out) {
    out.i32(regs.irqEnabled);
    out.i32(regs.irqCounter);
    out.i32(regs.irqCountLow);
    out.i32(regs.irqCountHigh);
    for (int32_t r : chr252) out.i32(r);
    savePatternWindows(out);
}

void pirate252Load(StateReader& in) {
    regs.irqEnabled = in.i32();
    regs.irqCounter = in.i32();
    regs.irqCountLow = in.i32();
    regs.irqCountHigh = in.i32();
    for (int32_t& r : chr252) r = in.i32();
    loadPatternWindows(in);
}

}  // namespace

void resetPirate252() {
    mapPrg16(0, 0);
    mapPrg16(2, prgBanks16() - 1);
    for (int k = 0; k < 8; ++k) {
        chr252[k] = k;
        map252(k);
    }
    state.chrRamWritable = 1;
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = pirate252Write;
    hooks.onLineEnd = pirate252Step;
    hooks.saveState = pirate252Save;
    hooks.loadState = pirate252Load;
}

}  // namespace kaplor
