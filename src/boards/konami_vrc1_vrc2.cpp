// Konami VRC2a (mapper 22) and VRC1 (mapper 75).
//
// VRC2a: two 8 KB PRG registers, a mirroring register and eight 1 KB CHR banks, each written as
// two nibbles. The VRC2a drops CHR A10 (the bank number is shifted right by one), which is why
// games write bank numbers twice as large as the bank they want.
//
//   $8000-$8FFF  8 KB at $8000          $9000-$9FFF  mirroring (0 V, 1 H, 2 screen A, 3 screen B)
//   $A000-$AFFF  8 KB at $A000          $B000-$EFFF  CHR nibbles, A1-A0 pick low/high and bank
//
// VRC1: three 8 KB PRG registers and two 4 KB CHR banks whose fifth bit sits in the mirroring
// register.
//
//   $8000, $A000, $C000  8 KB at $8000, $A000, $C000
//   $9000                mirroring (bit 0), CHR 0 bit 4 (bit 1), CHR 1 bit 4 (bit 2)
//   $E000, $F000         CHR 0 and CHR 1 low nibbles
#include "boards/boards.h"
#include "boards/latch_util.h"
#include "ppu/ppu.h"

namespace kaplor {

namespace {

// --- VRC2a -------------------------------------------------------------------------------------

struct Vrc2a {
    int32_t low[8];
    int32_t high[8];
};
Vrc2a vrc2;

void mapVrc2Bank(int bank) { mapChr1(bank, ((vrc2.high[bank] << 4) + vrc2.low[bank]) >> 1); }

void writeVrc2a(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
        case 0x8000: mapPrg8(0, value); return;
        case 0xA000: mapPrg8(1, value); return;
        case 0x9000:
            mirrorFromTwoBits(value);
            return;
        case 0xB000:
        case 0xC000:
        case 0xD000:
        case 0xE000: {
            // $x000 low nibble of the even bank, $x001 of the odd one, $x002/$x003 the high nibbles.
            const int bank = (((address >> 12) & 0x0F) - 0x0B) * 2 + (address & 1);
            int32_t& nibble = (address & 2) ? vrc2.high[bank] : vrc2.low[bank];
            nibble = value & 0x0F;
            mapVrc2Bank(bank);
            return;
        }
        default:  // $F000-$FFFF: no register
            return;
    }
}

void saveVrc2a(StateWriter& out) {
    for (int b = 0; b < 8; ++b) {
        out.i32(vrc2.low[b]);
        out.i32(vrc2.high[b]);
    }
}

void loadVrc2a(StateReader& in) {
    for (int b = 0; b < 8; ++b) {
        vrc2.low[b] = in.i32() & 0x0F;
        vrc2.high[b] = in.i32() & 0x0F;
    }
}

// --- VRC1 --------------------------------------------------------------------------------------

struct Vrc1 {
    uint8_t low0, low1, high0, high1;
};
Vrc1 vrc1;

void mapVrc1Chr0() { mapChr4(0, (vrc1.high0 << 4) | vrc1.low0); }
void mapVrc1Chr1() { mapChr4(4, (vrc1.high1 << 4) | vrc1.low1); }

void writeVrc1(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
        case 0x8000: mapPrg8(0, value); break;
        case 0xA000: mapPrg8(1, value); break;
        case 0xC000: mapPrg8(2, value); break;
        case 0x9000:
            // Four-screen boards wire the nametables themselves; the whole register is ignored.
            if (headerFourScreen()) break;
            mirrorHv(value);
            vrc1.high0 = (value >> 1) & 1;
            vrc1.high1 = (value >> 2) & 1;
            mapVrc1Chr0();
            mapVrc1Chr1();
            break;
        case 0xE000:
            vrc1.low0 = value & 0x0F;
            mapVrc1Chr0();
            break;
        case 0xF000:
            vrc1.low1 = value & 0x0F;
            mapVrc1Chr1();
            break;
        default:  // $B000, $D000: no register
            break;
    }
}

void saveVrc1(StateWriter& out) {
    out.u8(vrc1.low0);
    out.u8(vrc1.low1);
    out.u8(vrc1.high0);
    out.u8(vrc1.high1);
}

void loadVrc1(StateReader& in) {
    vrc1.low0 = in.u8() & 0x0F;
    vrc1.low1 = in.u8() & 0x0F;
    vrc1.high0 = in.u8() & 1;
    vrc1.high1 = in.u8() & 1;
}

}  // namespace

void resetVrc2a() {
    layoutFirstLast16();
    mapInitialChr();
    vrc2 = Vrc2a{};
    setWriteHandlers(8, 15, writeVrc2a);
    hooks.saveState = saveVrc2a;
    hooks.loadState = loadVrc2a;
}

void resetVrc1() {
    layoutFirstLast16();
    mapInitialChr();
    vrc1 = Vrc1{};
    setWriteHandlers(8, 15, writeVrc1);
    hooks.saveState = saveVrc1;
    hooks.loadState = loadVrc1;
}

}  // namespace kaplor
