// MMC1 (mapper 1): four 5-bit registers loaded one bit per write through a serial port, with the
// 512 KB and 1 MB PRG extensions that take the outer 256 KB block from CHR register bits.
//
//   $8000-$9FFF  control: mirroring (bits 0-1), fixed bank (bit 2), 16 KB PRG mode (bit 3),
//                4 KB CHR mode (bit 4)
//   $A000-$BFFF  CHR 0 (and the outer PRG block on large images)
//   $C000-$DFFF  CHR 1
//   $E000-$FFFF  PRG
//
// Each register keeps its own shift register and bit count, so a program that interleaves
// writes to two registers completes each one separately. A write with bit 7 set clears every
// partial shift and sets the fixed-last 16 KB mode; it remaps nothing.
#include "boards/boards.h"
#include "boards/latch_util.h"
#include "ppu/ppu.h"

namespace kaplor {

namespace {

struct Mmc1 {
    uint8_t shift[4];
    uint8_t count[4];
    uint8_t fixLast;     // 16 KB mode: 1 = $C000 fixed to the last bank, 0 = $8000 fixed to the first
    uint8_t prg16k;      // 1 = two 16 KB halves, 0 = one 32 KB bank
    uint8_t chr4k;       // 1 = two 4 KB CHR banks, 0 = one 8 KB bank
    uint8_t outerBank;   // 256 KB PRG block on images above 256 KB
    uint8_t chr0Bit4;
    uint8_t outerHigh;
    uint8_t lastPrgLow;  // low four bits of the last PRG register value (large images)
};
Mmc1 mmc1;

constexpr uint32_t k256K = 0x40000;
constexpr uint32_t k512K = 0x80000;

bool above256K() { return mem.prgSize > k256K; }
bool above512K() { return mem.prgSize > k512K; }

// Maps 16 KB from a PRG byte offset into $8000 (slot 0) or $C000 (slot 2).
void mapPrg16At(int slot, int32_t offset) {
    mapPrgOffset(slot, offset);
    mapPrgOffset(slot + 1, offset + 0x2000);
}

// $C000 = the last 16 KB of the current 256 KB block.
void mapOuterLast() { mapPrg16At(2, mmc1.outerBank * 0x40000 + 0x3C000); }

void writeControl(uint8_t c) {
    switch (c & 3) {
        case 0: mirrorScreenA(); break;
        case 1: mirrorScreenB(); break;
        case 2: mirrorVertical(); break;
        default: mirrorHorizontal(); break;
    }
    mmc1.fixLast = (c >> 2) & 1;
    mmc1.prg16k = (c >> 3) & 1;
    mmc1.chr4k = (c >> 4) & 1;
}

void writeChr0(uint8_t r) {
    mmc1.chr0Bit4 = (r >> 4) & 1;
    if (mem.chrRom) {
        mapChr4(0, r);
        if (!mmc1.chr4k) mapChr4(4, r + 1);
    } else if (mmc1.chr4k) {
        mapChr4(0, r & 1);
    } else {
        mapChr8(0);
    }
    if (!above256K()) return;
    // Large boards route CHR 0 bit 4 to PRG A18 (and, on 1 MB boards, A19 as well).
    mmc1.outerBank = (r >> 4) & 1;
    if (above512K()) {
        if (mmc1.chr4k)
            mmc1.outerBank = static_cast<uint8_t>(mmc1.outerBank + 2 * mmc1.outerHigh);
        else if (r & 0x10)
            mmc1.outerBank = 3;
    }
    mapPrg16(0, mmc1.lastPrgLow | (mmc1.outerBank * 16));
    mapOuterLast();
}

void writeChr1(uint8_t r) {
    if (mmc1.chr4k) mapChr4(4, mem.chrRom ? r : (r & 1));
    if (above512K()) {
        mmc1.outerHigh = mmc1.chr0Bit4;
        if (mmc1.chr4k) mmc1.outerBank = static_cast<uint8_t>(2 * mmc1.outerHigh + mmc1.chr0Bit4);
    }
}

void writePrg(uint8_t p) {
    if (mmc1.prg16k) {
        const int r = p & 0x0F;
        if (above256K()) {
            const int first = mmc1.outerBank * 16;
            if (mmc1.fixLast) {
                mapPrg16(0, first + r);
                mapOuterLast();
            } else {
                mapPrg16(2, first + r);
                mapPrg16At(0, mmc1.outerBank * 0x40000);
            }
            mmc1.lastPrgLow = static_cast<uint8_t>(r);
        } else if (mmc1.fixLast) {
            mapPrg16(0, r);
            mapPrg16(2, prgBanks16() - 1);
        } else {
            mapPrg16(2, r);
            mapPrg16(0, 0);
        }
        return;
    }
    // 32 KB mode: the 16 KB bank number with its low bit cleared.
    const int bank16 = above256K() ? ((p & 0x0E) | (mmc1.outerBank * 16)) : ((p % prgBanks16()) & 0x0E);
    mapPrg16At(0, bank16 * 0x4000);
    mapPrg16At(2, bank16 * 0x4000 + 0x4000);
}

void clearShifts() {
    for (int i = 0; i < 4; ++i) mmc1.shift[i] = mmc1.count[i] = 0;
}

void writeMmc1(uint16_t address, uint8_t value) {
    if (value & 0x80) {
        mmc1.prg16k = 1;
        mmc1.fixLast = 1;
        clearShifts();
        return;
    }
    const int reg = (address >> 13) & 3;
    mmc1.shift[reg] = static_cast<uint8_t>((mmc1.shift[reg] >> 1) | ((value & 1) << 4));
    if (++mmc1.count[reg] < 5) return;
    const uint8_t r = mmc1.shift[reg];
    mmc1.shift[reg] = mmc1.count[reg] = 0;
    switch (reg) {
        case 0: writeControl(r); break;
        case 1: writeChr0(r); break;
        case 2: writeChr1(r); break;
        default: writePrg(r); break;
    }
}

uint8_t lastBankByte() { return static_cast<uint8_t>(above256K() ? 15 : prgBanks16() - 1); }

void saveMmc1(StateWriter& out) {
    // Two and four reserved bytes, the last-bank byte, one more reserved byte.
    for (int i = 0; i < 6; ++i) out.u8(0);
    out.u8(lastBankByte());
    out.u8(0);
    for (uint8_t s : mmc1.shift) out.u8(s);
    out.u8(mmc1.fixLast);
    out.u8(mmc1.prg16k);
    out.u8(mmc1.chr4k);
    out.u8(mmc1.outerBank);
    out.u8(mmc1.chr0Bit4);
    out.u8(mmc1.outerHigh);
    for (uint8_t c : mmc1.count) out.u8(c);
    out.u8(mmc1.lastPrgLow);
}

void loadMmc1(StateReader& in) {
    for (int i = 0; i < 8; ++i) in.u8();  // reserved bytes and the derived last-bank byte
    // Values from a file are narrowed to what the registers can hold, so a foreign block can
    // never produce a bank or bit count the handlers would not.
    for (uint8_t& s : mmc1.shift) s = in.u8() & 0x1F;
    mmc1.fixLast = in.u8() & 1;
    mmc1.prg16k = in.u8() & 1;
    mmc1.chr4k = in.u8() & 1;
    mmc1.outerBank = in.u8() & 3;
    mmc1.chr0Bit4 = in.u8() & 1;
    mmc1.outerHigh = in.u8() & 1;
    for (uint8_t& c : mmc1.count) {
        c = in.u8();
        if (c > 4) c = 0;
    }
    mmc1.lastPrgLow = in.u8() & 0x0F;
}

}  // namespace

void resetMmc1() {
    if (above256K()) {
        mapPrg16(0, 0);
        mapPrg16At(2, 0x3C000);
    } else {
        layoutFirstLast16();
    }
    mapInitialChr();
    mmc1 = Mmc1{};
    mmc1.chr4k = 1;
    setWriteHandlers(8, 15, writeMmc1);
    hooks.saveState = saveMmc1;
    hooks.loadState = loadMmc1;
    writeMmc1(0x8000, 0x80);
}

}  // namespace kaplor
