// Unlicensed and copier latch boards: the FFE 16 KB + CHR latch (mapper 8), the AVE/NINA-style
// CHR latch (79), the $4100 latch (113), the $6000 CHR latch with scattered bits (122), the $4020
// latch (240), the 32 KB latch with CHR RAM (241), Sachen 74LS374N (243), the address-decoded
// selects (244), the MMC3-style board without a counter (245) and the four-register board (246).
#include "boards/boards.h"
#include "boards/latch_util.h"
#include "ppu/ppu.h"

namespace kaplor {

namespace {

// --- mapper 8 ------------------------------------------------------------------------------------
// One write sets 16 KB at $8000 (value / 8) and 8 KB CHR (value & 7).
void writeFfe8(uint16_t, uint8_t value) {
    mapPrg16(0, value >> 3);
    mapChr8(value & 7);
}

// --- mapper 79 -----------------------------------------------------------------------------------
// 8 KB CHR from any write to $4018-$4FFF or $8000-$FFFF.
void writeChrLatch79(uint16_t, uint8_t value) { mapChr8(value); }

// --- mapper 113 ----------------------------------------------------------------------------------
// $4100-$4FFF: 32 KB in bit 3, 8 KB CHR in bits 0-2. $8000-$8FFF: 8 KB CHR from A0.
void writeLatch113Expansion(uint16_t address, uint8_t value) {
    if (address < 0x4100) return;
    mapPrg32((value >> 3) & 1);
    mapChr8(value & 7);
}

void writeLatch113(uint16_t address, uint8_t) {
    if (address < 0x9000) mapChr8(address & 1);
}

// --- mapper 122 ----------------------------------------------------------------------------------
// 8 KB CHR from bits 4-5 (high) and 1-2 (low) of a write anywhere in $6000-$FFFF.
void writeChrLatch122(uint16_t, uint8_t value) { mapChr8(((value >> 4) & 3) * 4 + ((value >> 1) & 3)); }

// --- mapper 240 ----------------------------------------------------------------------------------
// 32 KB in the high nibble, 8 KB CHR in the low nibble; at $4018-$4FFF or $8000-$FFFF.
void writeLatch240(uint16_t, uint8_t value) {
    mapPrg32(value >> 4);
    mapChr8(value & 0x0F);
}

// --- mapper 241 ----------------------------------------------------------------------------------
void writeLatch241(uint16_t, uint8_t value) { mapPrg32(value); }

// --- Sachen 74LS374N (mapper 243) ---------------------------------------------------------------
// $4100 selects a register, $4101 writes it: 2 = CHR bit 3, 4 = CHR bit 0, 6 = CHR bits 1-2,
// 5 = 32 KB bank. The board has no mirroring control; every write leaves one screen.

struct Sachen374N {
    int32_t regA;  // CHR bit 3
    int32_t regB;  // CHR bits 1-2
    int32_t regC;  // CHR bit 0
};
Sachen374N sachen;

void writeSachenExpansion(uint16_t address, uint8_t value) {
    mirrorScreenA();
    if (address == 0x4100) {
        regs.command = value;
        return;
    }
    if (address != 0x4101) return;
    switch (regs.command) {
        case 2: sachen.regA = value & 1; break;
        case 4: sachen.regC = value & 1; break;
        case 6: sachen.regB = value & 3; break;
        case 5: mapPrg32(value & 1); return;
        default: return;
    }
    mapChr8(sachen.regA * 8 + sachen.regB * 2 + sachen.regC);
}

void writeSachen(uint16_t, uint8_t) { mirrorScreenA(); }

void saveSachen(StateWriter& out) {
    out.u8(regs.command);
    out.i32(sachen.regC);
    out.i32(sachen.regB);
    out.i32(sachen.regA);
}

void loadSachen(StateReader& in) {
    regs.command = in.u8();
    sachen.regC = in.i32() & 1;
    sachen.regB = in.i32() & 3;
    sachen.regA = in.i32() & 1;
}

// --- mapper 244 ----------------------------------------------------------------------------------
// The written address is the selection: $8065-$80A4 pick the 32 KB bank, $80A5 and up the 8 KB
// CHR bank, counted from the first address of each range.
void writeDecoded244(uint16_t address, uint8_t) {
    if (address >= 0x80A5)
        mapChr8(address - 0x80A5);
    else if (address >= 0x8065)
        mapPrg32(address - 0x8065);
}

// --- mapper 245 ----------------------------------------------------------------------------------
// MMC3-style command/data pair without CHR banking or a counter. Command 6 and 7 load the 8 KB
// banks at $8000/$A000 (six bits each); bit 1 of command 0 selects the 512 KB half, which on
// images above 512 KB also moves the fixed last 16 KB.

struct Board245 {
    int32_t prgOuter;
    int32_t prgLow0;
    int32_t prgLow1;
};
Board245 b245;

void map245Switchable() {
    mapPrg8(0, b245.prgOuter * 64 + b245.prgLow0);
    mapPrg8(1, b245.prgOuter * 64 + b245.prgLow1);
}

void writeBoard245(uint16_t address, uint8_t value) {
    switch (address & 0xE001) {
        case 0x8000:
            regs.command = value;
            break;
        case 0x8001:
            switch (regs.command & 7) {
                case 0:
                    b245.prgOuter = (value >> 1) & 1;
                    map245Switchable();
                    if (mem.prgSize > 0x80000) {
                        const int32_t base = b245.prgOuter ? 0xFC000 : 0x7C000;
                        mapPrgOffset(2, base);
                        mapPrgOffset(3, base + 0x2000);
                    }
                    break;
                case 6:
                    b245.prgLow0 = value & 0x3F;
                    mapPrg8(0, b245.prgOuter * 64 + b245.prgLow0);
                    break;
                case 7:
                    b245.prgLow1 = value & 0x3F;
                    mapPrg8(1, b245.prgOuter * 64 + b245.prgLow1);
                    break;
                default:
                    break;
            }
            break;
        case 0xA000:
            mirrorHv(value);
            break;
        default:
            break;
    }
}

void saveBoard245(StateWriter& out) {
    out.u8(regs.command);
    out.i32(b245.prgOuter);
    out.i32(b245.prgLow0);
    out.i32(b245.prgLow1);
}

void loadBoard245(StateReader& in) {
    regs.command = in.u8();
    b245.prgOuter = in.i32() & 1;
    b245.prgLow0 = in.i32() & 0x3F;
    b245.prgLow1 = in.i32() & 0x3F;
}

// --- mapper 246 ----------------------------------------------------------------------------------
// $6000-$6003: 8 KB at $8000/$A000/$C000/$E000; $6004-$6007: 2 KB CHR at $0000-$1800;
// $6800-$7FFF is cartridge RAM.
void writeBoard246(uint16_t address, uint8_t value) {
    if (address >= 0x8000) return;
    if (address >= 0x6800) {
        mem.cpu[address] = value;  // window 3 always shows cartridge RAM on this board
    } else if (address <= 0x6003) {
        mapPrg8(address - 0x6000, value);
    } else if (address <= 0x6007) {
        mapChr2((address - 0x6004) * 2, value);
    }
}

}  // namespace

void resetFfe8() {
    layoutFirstLast16();
    mapChrRomIfPresent();
    setWriteHandlers(8, 15, writeFfe8);
}

void resetChrLatch79() {
    layoutFirstLast16();
    mapChrRomIfPresent();
    setWriteHandlers(8, 15, writeChrLatch79);
    hooks.onExpansionWrite = writeChrLatch79;
}

void resetLatch113() {
    layoutFirstLast16();
    mapChrRomIfPresent();
    setWriteHandlers(8, 15, writeLatch113);
    hooks.onExpansionWrite = writeLatch113Expansion;
}

void resetChrLatch122() {
    layoutFirstLast16();
    mapChrRomIfPresent();
    setWriteHandlers(6, 15, writeChrLatch122);
}

void resetLatch240() {
    layoutFirst32();
    mapChrRomIfPresent();
    setWriteHandlers(8, 15, writeLatch240);
    hooks.onExpansionWrite = writeLatch240;
}

void resetLatch241() {
    layoutFirst32();
    useChrRam();
    mem.cpu[0x5FF0] = 0x40;
    setWriteHandlers(8, 15, writeLatch241);
}

void resetSachen374N() {
    layoutFirst32();
    mapChrRomIfPresent();
    sachen = Sachen374N{};
    setWriteHandlers(8, 15, writeSachen);
    hooks.onExpansionWrite = writeSachenExpansion;
    hooks.saveState = saveSachen;
    hooks.loadState = loadSachen;
}

void resetDecoded244() {
    layoutFirst32();
    mapChrRomIfPresent();
    setWriteHandlers(8, 15, writeDecoded244);
}

void resetBoard245() {
    layoutFirstLast16();
    useChrRam();
    b245 = Board245{};
    setWriteHandlers(8, 15, writeBoard245);
    hooks.saveState = saveBoard245;
    hooks.loadState = loadBoard245;
}

void resetBoard246() {
    layoutFirst32();
    mapChrRomIfPresent();
    setWriteHandlers(6, 15, writeBoard246);
}

}  // namespace kaplor
