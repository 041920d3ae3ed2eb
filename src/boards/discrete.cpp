// Discrete-logic boards: NROM and the single-latch boards built from a 74161/74377 and a few
// gates (UxROM, CNROM, AxROM, Color Dreams, BNROM/NINA-001, GxROM, Camerica, UN1ROM, the $C000
// UNROM variant and the protected CNROM).
#include "boards/boards.h"
#include "boards/latch_util.h"
#include "ppu/ppu.h"

namespace kaplor {

namespace {

// Mapper 2 (UxROM): 16 KB at $8000; the last 16 KB stays at $C000.
void writeUxrom(uint16_t, uint8_t value) { mapPrg16(0, value); }

// Mapper 3 (CNROM): 8 KB CHR.
void writeCnrom(uint16_t, uint8_t value) { mapChr8(value); }

// Mapper 7 (AxROM): 32 KB in bits 0-3, one-screen select in bit 4.
void writeAxrom(uint16_t, uint8_t value) {
    if (value & 0x10)
        mirrorScreenB();
    else
        mirrorScreenA();
    mapPrg32(value & 0x0F);
}

// Mapper 11 (Color Dreams): 32 KB in the low nibble, 8 KB CHR in the high nibble.
void writeColorDreams(uint16_t, uint8_t value) {
    mapPrg32(value & 0x0F);
    mapChr8(value >> 4);
}

// Mapper 34: BNROM (32 KB latch at $8000-$FFFF) and NINA-001 (32 KB at $7FFD, 4 KB CHR banks at
// $7FFE/$7FFF) share one number; the rest of $7000-$7FFF is cartridge RAM.
void writeBnromNina(uint16_t address, uint8_t value) {
    if (address >= 0x8000 || address == 0x7FFD)
        mapPrg32(value);
    else if (address == 0x7FFE)
        mapChr4(0, value);
    else if (address == 0x7FFF)
        mapChr4(4, value);
    else
        mem.cpu[address] = value;
}

// Mapper 66 (GxROM): 8 KB CHR in bits 0-3, 32 KB in bits 4-6, mirroring in bit 7; the latch
// answers anywhere in $6000-$FFFF.
void writeGxrom(uint16_t, uint8_t value) {
    if (value & 0x80)
        mirrorHorizontal();
    else
        mirrorVertical();
    mapChr8(value & 0x0F);
    mapPrg32((value >> 4) & 7);
}

// Mapper 71 (Camerica): the latch at $C000-$FFFF takes its 16 KB bank number from the data bus
// as the ROM drives it, so the byte the ROM holds at the written address wins over the value
// the program wrote.
void writeCamerica(uint16_t address, uint8_t) {
    if (address < 0xC000) return;
    mapPrg16(0, cpuMap.window[address >> 13][address & 0x1FFF]);
}

// Mapper 94 (UN1ROM): 16 KB at $8000 in bits 2-4.
void writeUn1rom(uint16_t, uint8_t value) { mapPrg16(0, value >> 2); }

// Mapper 180: the first 16 KB is fixed at $8000 and the latch switches $C000.
void writeUnromC000(uint16_t, uint8_t value) { mapPrg16(2, value & 7); }

// Mapper 185: CNROM whose protection check reads $2007 while CHR is disabled; the program's
// write addresses turn a fixed read result on ($803F, $805C, $8090, $C020, $FFA1 with the
// written value; $8071 with 1; $B69E with 60) and off.
void writeCnromProtected(uint16_t address, uint8_t value) {
    switch (address) {
        case 0x803F:
        case 0x805C:
        case 0x8090:
        case 0xC020:
        case 0xFFA1: ppuReadOverride = value; break;
        case 0x8071: ppuReadOverride = 1; break;
        case 0xB69E: ppuReadOverride = 60; break;
        case 0x8040:
        case 0x805D:
        case 0x8072:
        case 0x8091:
        case 0xB69F:
        case 0xC021:
        case 0xFFA2: ppuReadOverride = -1; break;
        default: break;
    }
}

void saveCnromProtected(StateWriter& out) { out.i32(ppuReadOverride); }
void loadCnromProtected(StateReader& in) { ppuReadOverride = in.i32(); }

}  // namespace

// Mapper 0: 16 or 32 KB of PRG (first 16 KB at $8000, last at $C000), 8 KB of CHR ROM or CHR
// RAM. No registers: writes to $8000-$FFFF go nowhere.
void resetNrom() {
    layoutFirstLast16();
    mapInitialChr();
    setWriteHandlers(8, 15, writeNothing);
}

void resetUxrom() {
    layoutFirstLast16();
    useChrRam();
    setWriteHandlers(8, 15, writeUxrom);
}

void resetCnrom() {
    layoutFirstLast16();
    mapChrRomIfPresent();
    setWriteHandlers(8, 15, writeCnrom);
}

void resetAxrom() {
    layoutFirst32();
    mapInitialChr();
    setWriteHandlers(8, 15, writeAxrom);
}

void resetColorDreams() {
    layoutFirst32();
    mapChrRomIfPresent();
    setWriteHandlers(8, 15, writeColorDreams);
}

void resetBnromNina() {
    layoutFirst32();
    mapInitialChr();
    setWriteHandlers(7, 15, writeBnromNina);
}

void resetGxrom() {
    layoutFirst32();
    mapChrRomIfPresent();
    setWriteHandlers(6, 15, writeGxrom);
}

void resetCamerica() {
    layoutFirstLast16();
    useChrRam();
    setWriteHandlers(8, 15, writeCamerica);
}

void resetUn1rom() {
    layoutFirstLast16();
    useChrRam();
    setWriteHandlers(8, 15, writeUn1rom);
}

void resetUnromC000() {
    layoutFirstLast16();
    useChrRam();
    setWriteHandlers(8, 15, writeUnromC000);
}

void resetCnromProtected() {
    layoutFirstLast16();
    mapChrRomIfPresent();
    ppuReadOverride = -1;
    setWriteHandlers(8, 15, writeCnromProtected);
    hooks.saveState = saveCnromProtected;
    hooks.loadState = loadCnromProtected;
}

}  // namespace kaplor
