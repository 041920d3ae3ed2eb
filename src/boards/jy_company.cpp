// The J.Y. Company board (mapper 90): four PRG modes, four CHR modes with a 256 KB high bit per
// window, CHR ROM as nametables, an XOR-masked counter load and a line or cycle counter mode.
#include "boards/boards.h"
#include "boards/boards_counter.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "core/machine.h"

namespace kaplor {

namespace {

// Holds the register values as written, so they can be saved and remapped later. resetJyCompany
// zeroes all of them, then sets prgMode to 2.
struct JyState {
    int32_t prgMode;
    int32_t chrMode;
    int32_t lastBankEnable;
    int32_t romAt6000;
    int32_t ntRom;  // nametables from CHR ROM
    int32_t ntLow[4];
    int32_t ntHigh[4];
    int32_t counterMode;  // 2: a count of lines; 32: a count of CPU cycles; 0: not chosen yet
    int32_t xorValue;
    int32_t chrHigh[8];
    int32_t chrLow[8];
};
JyState jy;

// Nametable windows saved on entering nametable-ROM mode, by offset and source; -1 for none.
int32_t ntSavedOffset[4];
int32_t ntSavedRom[4];

// The number of 1 KB CHR banks. Every caller reaches it only after checking mem.chrRom.
int chr1Count() { return chrBanks8() * 8; }

// Reducing below 0x100000 keeps the conversion of the 64-bit bank to int in range.
void mapChrBank1(int k, int64_t bank) { mapChr1(k, static_cast<int>(bank % 0x100000)); }

// Stores the value first so that chrHighWrite can reuse it. Mode 0 maps 8 KB from register 0, mode
// 1 maps 4 KB from registers 0 and 4, mode 2 maps 2 KB from the even registers, and mode 3 maps 1
// KB each plus 256 times the high bit.
void chrLowWrite(int k, uint8_t v) {
    jy.chrLow[k] = v;
    if (!mem.chrRom) return;
    switch (jy.chrMode) {
    case 0:
        if (k == 0) mapChr8(v % chrBanks8());
        break;
    case 1:
        if (k == 0 || k == 4) mapChr4(k, v % (chrBanks8() * 2));
        break;
    case 2:
        if ((k & 1) == 0) mapChr2(k, v % (chrBanks8() * 4));
        break;
    // Example: v = 5 with 512 one-KB banks and a high bit of 1 gives bank 5 + 256 = 261.
    default: mapChrBank1(k, (v % chr1Count()) + 256LL * jy.chrHigh[k]); break;
    }
}

void chrHighWrite(int k, uint8_t v) {
    // The high bit counts only when CHR ROM is larger than 32 banks of 8 KB; smaller images keep
    // 0.
    jy.chrHigh[k] = chrBanks8() > 32 ? (v & 1) : 0;
    if (!mem.chrRom) return;
    // The double modulo brings a negative loaded value into 0..count-1, and low % 256 then keeps
    // it below the 256-bank step the high bit adds. A 1 KB window is mapped whatever the CHR mode.
    const int64_t low = (jy.chrLow[k] % chr1Count() + chr1Count()) % chr1Count();
    mapChrBank1(k, 256LL * jy.chrHigh[k] + low % 256);
}

void mapNametable(int k) {
    if (!mem.chrRom) return;
    // Uses the same non-negative reduction as chrHighWrite; the high bit adds 256 banks.
    mapNametableRom(k, static_cast<int>((jy.ntLow[k] % chr1Count() + chr1Count()) % chr1Count() +
                                        256 * jy.ntHigh[k]));
    // While in ROM mode, a window written here keeps this bank when the mode ends.
    ntSavedOffset[k] = state.ntOffset[k];
    ntSavedRom[k] = state.ntFromRom[k];
}

void restoreNametable(int n) {
    // An offset of -1 marks a window with nothing saved, so that window keeps its current mapping.
    if (ntSavedOffset[n] < 0) return;
    // Saved offsets are in bytes: ROM offsets divide by 1 KB to give a bank, and RAM offsets are
    // taken from $2000 first.
    if (ntSavedRom[n])
        mapNametableRom(n, ntSavedOffset[n] / 0x400);
    else
        mapNametableRam(n, (ntSavedOffset[n] - 0x2000) / 0x400);
}

void controlWrite(uint8_t v) {
    jy.prgMode = v & 3;
    jy.romAt6000 = v & 0x80;
    jy.lastBankEnable = v & 4;
    jy.chrMode = (v >> 3) & 3;
    const bool bit4 = (v & 0x10) != 0, bit5 = (v & 0x20) != 0;
    // Bits 4 and 5 both set on entering nametable-ROM mode snapshot the current windows. Bit 4
    // alone while in the mode restores them and clears the snapshot. Any other combination only
    // changes ntRom.
    if (bit4 && bit5 && !jy.ntRom) {
        for (int n = 0; n < 4; ++n) {
            ntSavedOffset[n] = state.ntOffset[n];
            ntSavedRom[n] = state.ntFromRom[n];
        }
    } else if (bit4 && !bit5 && jy.ntRom) {
        for (int n = 0; n < 4; ++n) {
            restoreNametable(n);
            ntSavedOffset[n] = -1;
        }
    }
    jy.ntRom = bit5 ? 0x20 : 0;
}

void prgLast(uint8_t v) {
    // With ROM at $6000, the register maps there and does not also switch the last bank.
    if (jy.romAt6000) {
        mapPrg8At6000(v);
        return;
    }
    // PRG mode 3 maps nothing here; in mode 2 this register is the $E000 slot.
    if (!jy.lastBankEnable) return;
    switch (jy.prgMode) {
    case 2: mapPrg8(3, v); break;
    case 1: mapPrg16(2, v); break;
    case 0: mapPrg32(v); break;
    default: break;
    }
}

void write(uint16_t address, uint8_t v) {
    // Only A15-A12 and A2-A0 decode, so k is 0-7 within each register group.
    const uint16_t a = address & 0xF007;
    const int k = a & 7;
    switch (a & 0xF000) {
    case 0x8000:
        // In PRG mode 0, only register 3 maps PRG, with the whole 32 KB switched through prgLast.
        if (k == 0 && jy.prgMode == 2) mapPrg8(0, v);
        if (k == 1 && jy.prgMode == 2) mapPrg8(1, v);
        if (k == 1 && jy.prgMode == 1) mapPrg16(0, v);
        if (k == 2 && jy.prgMode == 2) mapPrg8(2, v);
        if (k == 3) prgLast(v);
        return;
    case 0x9000: chrLowWrite(k, v); return;
    case 0xA000: chrHighWrite(k, v); return;
    case 0xB000:
        // The nametable registers are ignored unless ntRom is on. Registers 0-3 hold the low bank
        // and registers 4-7 the high bit of the same window.
        if (!jy.ntRom) return;
        if (k < 4)
            jy.ntLow[k] = v;
        else
            jy.ntHigh[k - 4] = v & 1;
        mapNametable(k & 3);
        return;
    case 0xD000:
        if (k == 0) controlWrite(v);
        if (k == 1) mirrorFromTwoBits(v);
        return;
    // $C000 falls through to the counter registers below; every other page is ignored.
    case 0xC000: break;
    default: return;
    }
    switch (k) {
    // Bit 0 set counts lines; bit 0 clear counts cycles, which cyclesToLines converts to lines.
    case 1: jy.counterMode = (v & 1) ? 2 : 32; break;
    case 2: regs.irqEnabled = 0; break;
    case 3: regs.irqEnabled = 1; break;
    case 4:
        // The low byte loads only in cycle mode; in line mode, register 5 takes the whole count
        // directly.
        if (jy.counterMode == 32) {
            // Example: v = $5A with xorValue $FF loads $A5.
            regs.irqCountLow = (v ^ jy.xorValue) & 0xFF;
            regs.irqCounter = cyclesToLines(regs.irqCountHigh, regs.irqCountLow);
        }
        break;
    case 5:
        if (jy.counterMode == 32) {
            regs.irqCountHigh = (v ^ jy.xorValue) & 0xFF;
            regs.irqCounter = cyclesToLines(regs.irqCountHigh, regs.irqCountLow);
        } else if (jy.counterMode == 2) {
            regs.irqCountLow = (v ^ jy.xorValue) & 0xFF;
            regs.irqCounter = regs.irqCountLow;
        }
        break;
    // A new mask applies only to later loads; counts already loaded are not masked again.
    case 6: jy.xorValue = v; break;
    default: break;
    }
}

void save(StateWriter& out) {
    // This order must match load field for field.
    out.i32(regs.irqEnabled);
    out.i32(regs.irqCounter);
    out.i32(regs.irqCountLow);
    out.i32(regs.irqCountHigh);
    out.i32(regs.irqCyclesPerLine);
    out.i32(jy.prgMode);
    out.i32(jy.chrMode);
    out.i32(jy.lastBankEnable);
    out.i32(jy.romAt6000);
    out.i32(jy.ntRom);
    for (int32_t x : jy.ntLow) out.i32(x);
    for (int32_t x : jy.ntHigh) out.i32(x);
    out.i32(jy.counterMode);
    out.i32(jy.xorValue);
    for (int32_t x : jy.chrHigh) out.i32(x);
    for (int32_t x : jy.chrLow) out.i32(x);
}

void load(StateReader& in) {
    regs.irqEnabled = in.i32();
    regs.irqCounter = in.i32();
    regs.irqCountLow = in.i32();
    regs.irqCountHigh = in.i32();
    regs.irqCyclesPerLine = in.i32();
    // Modes and flags are kept to their width; register values stay as saved (they are reduced
    // when they are mapped).
    jy.prgMode = in.i32() & 3;
    jy.chrMode = in.i32() & 3;
    jy.lastBankEnable = in.i32() & 4;
    jy.romAt6000 = in.i32() & 0x80;
    jy.ntRom = in.i32() & 0x20;
    for (int32_t& x : jy.ntLow) x = in.i32();
    for (int32_t& x : jy.ntHigh) x = in.i32() & 1;
    jy.counterMode = in.i32();
    jy.xorValue = in.i32() & 0xFF;
    for (int32_t& x : jy.chrHigh) x = in.i32() & 1;
    for (int32_t& x : jy.chrLow) x = in.i32();
    // The snapshot is not part of this block, so it is cleared here; it travels through the extras
    // hooks that resetJyCompany installs.
    for (int n = 0; n < 4; ++n) ntSavedOffset[n] = -1;
}

}  // namespace

// Returns the last value written to $C006, which load masks to 8 bits.
uint8_t jyCompanyXor() { return static_cast<uint8_t>(jy.xorValue); }

void resetJyCompany() {
    // Zeroes counterMode too, so writes to $C004/$C005 are ignored until $C001 picks a mode.
    jy = JyState{};
    jy.prgMode = 2;
    for (int n = 0; n < 4; ++n) ntSavedOffset[n] = -1;
    regs.irqCyclesPerLine = 114;
    // Powers on with the last 32 KB at $8000.
    mapPrg32(prgBanks32() - 1);
    mapInitialChr();
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = write;
    // Both counter modes step by lines through the shared step that reloads 255.
    hooks.onLineEnd = downCounter255Step;
    hooks.saveState = save;
    hooks.loadState = load;
    // The state block drops the nametable windows saved on entering nametable-ROM mode.
    hooks.saveExtras = [](StateWriter& out) {
        // Writes the raw bytes of both arrays, offsets first, the same order loadExtras reads them
        // back.
        out.bytes(ntSavedOffset, sizeof ntSavedOffset);
        out.bytes(ntSavedRom, sizeof ntSavedRom);
    };
    hooks.loadExtras = [](StateReader& in) {
        in.bytes(ntSavedOffset, sizeof ntSavedOffset);
        in.bytes(ntSavedRom, sizeof ntSavedRom);
    };
}

}  // namespace kaplor
