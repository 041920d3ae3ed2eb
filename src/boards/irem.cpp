// Irem boards without an interrupt counter: G-101 (mapper 32), the 74161 boards of mappers 77 and
// 78 (78 is shared with Jaleco), and TAM-S1 (mapper 97).
#include "boards/boards.h"
#include "boards/latch_util.h"
#include "ppu/ppu.h"

namespace kaplor {

namespace {

// --- G-101 (mapper 32) ---------------------------------------------------------------------------
//   $8000/$8FFF  PRG register: 8 KB at $8000, or at $C000 when command bit 1 is set
//   $9000/$9FFF  command: bit 1 swaps the fixed second-to-last bank to $8000; bit 0 mirroring
//   $A000/$AFFF  8 KB at $A000
//   $B000-$B007, $BFF0-$BFF7  1 KB CHR bank A & 7
// The four-screen header bit marks the one-screen variant (Major League): every write puts the
// nametables back on screen A first.

void writeG101(uint16_t address, uint8_t value) {
    if (headerFourScreen()) mirrorScreenA();
    if (address == 0x8000 || address == 0x8FFF) {
        mapPrg8((regs.command & 2) ? 2 : 0, value);
    } else if (address == 0x9000 || address == 0x9FFF) {
        regs.command = value;
        mapPrg8((value & 2) ? 0 : 2, prgBanks8() - 2);
        mirrorHv(value);
    } else if (address == 0xA000 || address == 0xAFFF) {
        mapPrg8(1, value);
    } else if ((address >= 0xB000 && address <= 0xB007) || (address >= 0xBFF0 && address <= 0xBFF7)) {
        mapChr1(address & 7, value);
    }
}

void saveCommand(StateWriter& out) { out.u8(regs.command); }
void loadCommand(StateReader& in) { regs.command = in.u8(); }

// --- mapper 77 -----------------------------------------------------------------------------------
// 32 KB PRG in bits 0-2, a 2 KB CHR ROM bank at $0000 in bits 4-7; the rest of pattern space is
// 6 KB of CHR RAM and the board carries its own four nametables.

void writeIrem77(uint16_t, uint8_t value) {
    mapPrg32(value & 7);
    if (mem.chrRom) mapChr2(0, value >> 4);
    mirrorFourScreen();
}

// --- mapper 78 -----------------------------------------------------------------------------------
// 16 KB at $8000 in bits 0-3, 8 KB CHR in bits 4-7, mirroring in bit 3. The four-screen header
// bit marks the variant whose bit 3 chooses between horizontal and vertical.

void writeIrem78(uint16_t, uint8_t value) {
    mapPrg16(0, value & 0x0F);
    mapChr8(value >> 4);
    const bool bit3 = (value & 8) != 0;
    if (headerFourScreen()) {
        if (bit3)
            mirrorVertical();
        else
            mirrorHorizontal();
    } else if (bit3) {
        mirrorScreenA();
    } else {
        mirrorScreenB();
    }
}

// --- TAM-S1 (mapper 97) --------------------------------------------------------------------------
// The last 16 KB is fixed at $8000; the register switches $C000 and the mirroring (bit 7).

void writeTamS1(uint16_t, uint8_t value) {
    mapPrg16(2, value);
    if (value & 0x80)
        mirrorVertical();
    else
        mirrorHorizontal();
}

}  // namespace

void resetIremG101() {
    layoutFirstLast16();
    mapInitialChr();
    setWriteHandlers(8, 15, writeG101);
    hooks.saveState = saveCommand;
    hooks.loadState = loadCommand;
}

void resetIrem77() {
    layoutFirst32();
    if (mem.chrRom) mapChr2(0, 0);
    useChrRam();
    mirrorFourScreen();
    setWriteHandlers(8, 15, writeIrem77);
}

void resetIrem78() {
    layoutFirstLast16();
    mapChrRomIfPresent();
    setWriteHandlers(8, 15, writeIrem78);
}

void resetIremTamS1() {
    const int last = prgBanks16() - 1;
    mapPrg16(0, last);
    mapPrg16(2, last);
    useChrRam();
    setWriteHandlers(8, 15, writeTamS1);
}

}  // namespace kaplor
