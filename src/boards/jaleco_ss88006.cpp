// Jaleco SS88006 (mapper 18): every bank number is written as two nibbles at a pair of
// addresses, and the 16-bit reload value of the cycle counter as four nibbles. The counter
// counts CPU cycles; here it drops by a line's worth of cycles after each line.
#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "core/machine.h"

namespace kaplor {

namespace {

// Nibble pairs: [0] high, [1] low.
int32_t prgNibble[3][2];
int32_t chrNibble[8][2];
int32_t reloadNibble[4];  // lowest nibble first
int32_t reloadLow, reloadHigh;
int32_t f001Bits;

void mapPrgReg(int i) { mapPrg8(i, prgNibble[i][0] * 16 + prgNibble[i][1]); }
void mapChrReg(int k) { mapChr1(k, chrNibble[k][0] * 16 + chrNibble[k][1]); }

void write(uint16_t a, uint8_t v) {
    const int nib = v & 0x0F;
    const int odd = a & 1;  // the odd address of a pair takes the high nibble
    switch (a) {
    case 0x8000:
    case 0x8001:
    case 0x8002:
    case 0x8003: {
        const int i = (a & 2) >> 1;
        prgNibble[i][odd ? 0 : 1] = nib;
        mapPrgReg(i);
        break;
    }
    case 0x9000:
    case 0x9001:
        prgNibble[2][odd ? 0 : 1] = nib;
        mapPrgReg(2);
        break;
    case 0xA000: case 0xA001: case 0xA002: case 0xA003:
    case 0xB000: case 0xB001: case 0xB002: case 0xB003:
    case 0xC000: case 0xC001: case 0xC002: case 0xC003:
    case 0xD000: case 0xD001: case 0xD002: case 0xD003: {
        const int k = ((a >> 12) - 0xA) * 2 + ((a & 2) >> 1);
        chrNibble[k][odd ? 0 : 1] = nib;
        mapChrReg(k);
        break;
    }
    case 0xE000:
    case 0xE001:
    case 0xE002:
    case 0xE003:
        reloadNibble[a & 3] = nib;
        reloadLow = reloadNibble[0] | (reloadNibble[1] << 4);
        reloadHigh = reloadNibble[2] | (reloadNibble[3] << 4);
        break;
    case 0xF000: regs.irqCounter = (reloadHigh & 0xFF) * 256 + (reloadLow & 0xFF); break;
    case 0xF001:
        regs.irqEnabled = v & 1;
        f001Bits = v & 6;
        break;
    case 0xF002:
        switch (v & 3) {
        case 0: mirrorHorizontal(); break;
        case 1: mirrorVertical(); break;
        default: mirrorScreenA(); break;
        }
        break;
    default: break;
    }
}

int step() {
    if (!regs.irqEnabled || regs.irqCounter <= 0) return 0;
    const int32_t perLine = regs.irqCyclesPerLine > 0 ? regs.irqCyclesPerLine : 114;
    regs.irqCounter -= perLine;
    if (regs.irqCounter > 0) return 0;
    regs.irqEnabled = 0;
    return 1;
}

void save(StateWriter& out) {
    out.i32(regs.irqEnabled);
    out.i32(regs.irqCyclesPerLine);
    out.i32(regs.irqCounter);
    for (const auto& p : prgNibble) {
        out.i32(p[0]);
        out.i32(p[1]);
    }
    for (const auto& c : chrNibble) {
        out.i32(c[0]);
        out.i32(c[1]);
    }
    out.i32(reloadNibble[1]);
    out.i32(reloadNibble[0]);
    out.i32(reloadNibble[3]);
    out.i32(reloadNibble[2]);
    out.i32(reloadLow);
    out.i32(reloadHigh);
    out.i32(f001Bits);
}

void load(StateReader& in) {
    regs.irqEnabled = in.i32();
    regs.irqCyclesPerLine = in.i32();
    regs.irqCounter = in.i32();
    // Nibbles are kept to their width so that bank numbers stay small.
    for (auto& p : prgNibble) {
        p[0] = in.i32() & 0x0F;
        p[1] = in.i32() & 0x0F;
    }
    for (auto& c : chrNibble) {
        c[0] = in.i32() & 0x0F;
        c[1] = in.i32() & 0x0F;
    }
    reloadNibble[1] = in.i32() & 0x0F;
    reloadNibble[0] = in.i32() & 0x0F;
    reloadNibble[3] = in.i32() & 0x0F;
    reloadNibble[2] = in.i32() & 0x0F;
    reloadLow = in.i32();
    reloadHigh = in.i32();
    f001Bits = in.i32();
}

}  // namespace

void resetJalecoSs88006() {
    for (auto& p : prgNibble) p[0] = p[1] = 0;
    for (int k = 0; k < 8; ++k) {
        chrNibble[k][0] = 0;
        chrNibble[k][1] = k;
    }
    for (int32_t& n : reloadNibble) n = 0;
    reloadLow = reloadHigh = 0;
    f001Bits = 0;
    regs.irqCyclesPerLine = 114;
    mapPrg16(0, 0);
    mapPrg16(2, prgBanks16() - 1);
    prgNibble[1][1] = 1;
    mapInitialChr();
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = write;
    hooks.onLineEnd = step;
    hooks.saveState = save;
    hooks.loadState = load;
}

}  // namespace kaplor
