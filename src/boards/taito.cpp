// Taito X1-005 (mapper 80) and X1-017 (mapper 82): bank registers in the $7EF0-$7EFF area of
// the cartridge RAM range.
#include "boards/boards.h"
#include "boards/latch_util.h"
#include "ppu/ppu.h"

namespace kaplor {

namespace {

// --- X1-005 (mapper 80) --------------------------------------------------------------------------
//   $7EF0/$7EF1  2 KB CHR at $0000/$0800 (bit 7 also drives the one-screen select)
//   $7EF2-$7EF5  1 KB CHR at $1000-$1C00
//   $7EFA/$7EFB, $7EFC/$7EFD, $7EFE/$7EFF  8 KB at $8000, $A000, $C000
// Every store below $8000 also lands in cartridge RAM. Boards marked four-screen in the header
// have no one-screen logic and take 2 KB bank numbers.

struct X1005 {
    uint8_t flagA;
    uint8_t flagB;
};
X1005 x1005;

void applyX1005Screens() {
    if (x1005.flagA == 0 && x1005.flagB == 1)
        mirrorScreenA();
    else if (x1005.flagA == 1 && x1005.flagB == 0)
        mirrorScreenB();
}

// 2 KB of CHR at pattern windows `window` and `window + 1`.
void writeX1005Chr2(int window, uint8_t& flag, uint8_t value) {
    if (headerFourScreen()) {
        mapChr2(window, value >> 1);
        return;
    }
    flag = value >> 7;
    applyX1005Screens();
    const int first = value & 0x7F;
    mapChr1(window, first);
    mapChr1(window + 1, first + 1);
}

void writeX1005(uint16_t address, uint8_t value) {
    if (address >= 0x8000) return;
    // Window 3 always shows cartridge RAM on this board, so the store goes to the CPU block.
    mem.cpu[address] = value;
    switch (address) {
        case 0x7EF0: writeX1005Chr2(0, x1005.flagA, value); break;
        case 0x7EF1: writeX1005Chr2(2, x1005.flagB, value); break;
        case 0x7EF2:
        case 0x7EF3:
        case 0x7EF4:
        case 0x7EF5: mapChr1(4 + (address - 0x7EF2), value); break;
        case 0x7EFA:
        case 0x7EFB: mapPrg8(0, value); break;
        case 0x7EFC:
        case 0x7EFD: mapPrg8(1, value); break;
        case 0x7EFE:
        case 0x7EFF: mapPrg8(2, value); break;
        default: break;
    }
}

void saveX1005(StateWriter& out) {
    out.u8(x1005.flagA);
    out.u8(x1005.flagB);
}

void loadX1005(StateReader& in) {
    x1005.flagA = in.u8() & 1;
    x1005.flagB = in.u8() & 1;
}

// --- X1-017 (mapper 82) --------------------------------------------------------------------------
//   $7EF0/$7EF1  2 KB CHR (value >> 1) at $0000/$0800, or at $1000/$1800 when CHR is swapped
//   $7EF2-$7EF5  1 KB CHR at $1000-$1C00, or $0000-$0C00 when swapped
//   $7EF6        bit 1 swaps the CHR halves, bit 0 mirroring (set vertical)
//   $7EFA-$7EFC  8 KB at $8000, $A000, $C000 (value >> 2)
// The register bytes in cartridge RAM read back as the bank actually mapped.

uint8_t x1017ChrSwap;

void writeX1017(uint16_t address, uint8_t value) {
    if (address >= 0x8000) return;
    if (address < 0x7EF0 || address > 0x7EFF) {
        mem.cpu[address] = value;
        return;
    }
    uint8_t stored = value;
    switch (address) {
        case 0x7EF0:
        case 0x7EF1: {
            const int window = (x1017ChrSwap ? 4 : 0) + (address - 0x7EF0) * 2;
            mapChr2(window, value >> 1);
            stored = static_cast<uint8_t>(state.chrOffset[window] / 0x800);
            break;
        }
        case 0x7EF2:
        case 0x7EF3:
        case 0x7EF4:
        case 0x7EF5: {
            const int window = (x1017ChrSwap ? 0 : 4) + (address - 0x7EF2);
            mapChr1(window, value);
            stored = static_cast<uint8_t>(state.chrOffset[window] / 0x400);
            break;
        }
        case 0x7EF6:
            x1017ChrSwap = (value >> 1) & 1;
            if (value & 1)
                mirrorVertical();
            else
                mirrorHorizontal();
            break;
        case 0x7EFA:
        case 0x7EFB:
        case 0x7EFC: {
            const int slot = address - 0x7EFA;
            mapPrg8(slot, value >> 2);
            stored = static_cast<uint8_t>(regs.prgWindow[slot] / 0x2000);
            break;
        }
        default:
            break;
    }
    mem.cpu[address] = stored;
}

// The X1-017 state block is empty, but the swap bit is still known after a load: the $7EF6 byte
// of cartridge RAM (restored with the CPU memory block just before) holds the value last written.
void loadX1017(StateReader&) { x1017ChrSwap = (mem.cpu[0x7EF6] >> 1) & 1; }

}  // namespace

void resetTaitoX1005() {
    layoutFirstLast16();
    mapChrRomIfPresent();
    x1005 = X1005{};
    setWriteHandlers(6, 15, writeX1005);
    hooks.saveState = saveX1005;
    hooks.loadState = loadX1005;
}

void resetTaitoX1017() {
    layoutFirstLast16();
    mapChrRomIfPresent();
    x1017ChrSwap = 0;
    setWriteHandlers(7, 15, writeX1017);
    hooks.loadState = loadX1017;
}

}  // namespace kaplor
