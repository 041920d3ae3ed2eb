// Sunsoft boards without an interrupt counter: Sunsoft-4 (mapper 68), Sunsoft-2 (89), the 16 KB
// latch with CHR RAM (93) and Sunsoft-1 (184).
#include <cstring>

#include "boards/boards.h"
#include "boards/latch_util.h"
#include "ppu/ppu.h"

namespace kaplor {

namespace {

// --- Sunsoft-4 (mapper 68) ----------------------------------------------------------------------
//   $8000-$BFFF  2 KB CHR at $0000, $0800, $1000, $1800 (one register per 4 KB page)
//   $C000/$D000  nametable bank for screen A/B, taken from the upper 128 KB of CHR ROM
//   $E000        mirroring (bits 0-1), CHR-ROM nametables on (bit 4)
//   $F000        16 KB at $8000
// The nametable banks are copied into video memory: the program's nametable writes then change
// video memory and never the ROM.

uint8_t ntMode;

void copyNametableBank(int area, uint8_t value) {
    const int banks = chrBanks1();
    if (banks == 0) return;  // no CHR ROM to copy from
    // Bank 128 + value lies in the upper 128 KB of a 256 KB CHR ROM; a smaller ROM wraps the
    // number again so the copy never reads past its end.
    const int bank = (128 + value % banks) % banks;
    std::memcpy(mem.ppu + 0x2000 + area * 0x400, mem.chrRom + bank * 0x400, 0x400);
}

void writeSunsoft4(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
        case 0x8000: mapChr2(0, value); break;
        case 0x9000: mapChr2(2, value); break;
        case 0xA000: mapChr2(4, value); break;
        case 0xB000: mapChr2(6, value); break;
        case 0xC000:
            if (ntMode) copyNametableBank(0, value);
            break;
        case 0xD000:
            if (ntMode) copyNametableBank(1, value);
            break;
        case 0xE000:
            mirrorFromTwoBits(value);
            ntMode = value & 0x10;
            break;
        default:  // $F000
            mapPrg16(0, value);
            break;
    }
}

void saveSunsoft4(StateWriter& out) { out.u8(ntMode); }
void loadSunsoft4(StateReader& in) { ntMode = in.u8(); }

// --- Sunsoft-2 (mapper 89) ----------------------------------------------------------------------
// 16 KB at $8000 in bits 4-6, 8 KB CHR from bit 7 (as CHR bit 3) and bits 0-2, one-screen
// select in bit 3.

void writeSunsoft2(uint16_t, uint8_t value) {
    if (value & 8)
        mirrorScreenA();
    else
        mirrorScreenB();
    mapPrg16(0, (value >> 4) & 7);
    mapChr8(((value & 0x80) >> 4) | (value & 7));
}

// --- mapper 93 -----------------------------------------------------------------------------------
void writeSunsoft93(uint16_t, uint8_t value) { mapPrg16(0, value >> 4); }

// --- Sunsoft-1 (mapper 184) ---------------------------------------------------------------------
// Two 4 KB CHR banks written anywhere in $6000-$FFFF: bits 0-2 for $0000, bits 4-6 for $1000.
void writeSunsoft1(uint16_t, uint8_t value) {
    mapChr4(0, value & 7);
    mapChr4(4, (value >> 4) & 7);
}

}  // namespace

void resetSunsoft4() {
    layoutFirstLast16();
    mapChrRomIfPresent();
    ntMode = 0;
    setWriteHandlers(8, 15, writeSunsoft4);
    hooks.saveState = saveSunsoft4;
    hooks.loadState = loadSunsoft4;
}

void resetSunsoft2() {
    layoutFirstLast16();
    mapChrRomIfPresent();
    setWriteHandlers(8, 15, writeSunsoft2);
}

void resetSunsoft93() {
    layoutFirstLast16();
    useChrRam();
    setWriteHandlers(8, 15, writeSunsoft93);
}

void resetSunsoft1() {
    layoutFirstLast16();
    mapChrRomIfPresent();
    setWriteHandlers(6, 15, writeSunsoft1);
}

}  // namespace kaplor
