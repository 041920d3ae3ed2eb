// MMC2 (mapper 9) and MMC4 (mapper 10): each pattern half has two 4 KB CHR registers, FD and FE,
// and a latch that the PPU flips when it fetches tile $FD or $FE of that half. Games draw a
// $FD/$FE tile at the edge of a region to switch the graphics under the rest of the picture.
//
//   $A000-$AFFF  PRG: MMC2 8 KB at $8000, MMC4 16 KB at $8000
//   $B000-$BFFF  FD0 (4 KB at $0000 while latch 0 selects FD)
//   $C000-$CFFF  FE0
//   $D000-$DFFF  FD1 (4 KB at $1000 while latch 1 selects FD)
//   $E000-$EFFF  FE1
//   $F000-$FFFF  mirroring: bit 0 set horizontal, clear vertical
#include "boards/boards.h"
#include "boards/latch_util.h"
#include "ppu/ppu.h"

namespace kaplor {

namespace {

enum { kFd0, kFe0, kFd1, kFe1 };

struct LatchChr {
    uint8_t reg[4];  // FD0, FE0, FD1, FE1
    uint8_t latch0;  // 0 = FD0 shown at $0000, 1 = FE0
    uint8_t latch1;  // 0 = FD1 shown at $1000, 1 = FE1
    bool mmc4;
};
LatchChr board;

void showHalf0() { mapChr4(0, board.reg[board.latch0 ? kFe0 : kFd0]); }
void showHalf1() { mapChr4(4, board.reg[board.latch1 ? kFe1 : kFd1]); }

// The value a CHR register keeps. MMC2 reduces it to the 4 KB bank count (the two 4 KB halves of
// video memory when the image has no CHR ROM); MMC4 keeps four bits on boards with at most
// 64 KB of CHR and the whole value on larger ones (the mapping reduces it).
uint8_t chrRegisterValue(uint8_t v) {
    if (board.mmc4) return mem.chrSize <= 0x10000 ? (v & 0x0F) : v;
    const int banks = chrBanks4() > 0 ? chrBanks4() : 2;
    return static_cast<uint8_t>(v % banks);
}

void writeLatchBoard(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
        case 0xA000:
            if (board.mmc4)
                mapPrg16(0, value);
            else
                mapPrg8(0, value);
            break;
        case 0xB000:
            board.reg[kFd0] = chrRegisterValue(value);
            if (!board.latch0) showHalf0();
            break;
        case 0xC000:
            board.reg[kFe0] = chrRegisterValue(value);
            if (board.latch0) showHalf0();
            break;
        case 0xD000:
            board.reg[kFd1] = chrRegisterValue(value);
            if (!board.latch1) showHalf1();
            break;
        case 0xE000:
            board.reg[kFe1] = chrRegisterValue(value);
            if (board.latch1) showHalf1();
            break;
        case 0xF000:
            mirrorHv(value);
            break;
        default:  // $8000-$9FFF: no register
            break;
    }
}

// Watches the PPU's pattern fetches for tiles $FD and $FE of either half.
void watchPpuAddress(uint16_t address) {
    switch (address & 0x3FF0) {
        case 0x0FD0:
            board.latch0 = 0;
            showHalf0();
            break;
        case 0x0FE0:
            board.latch0 = 1;
            showHalf0();
            break;
        case 0x1FD0:
            board.latch1 = 0;
            showHalf1();
            break;
        case 0x1FE0:
            board.latch1 = 1;
            showHalf1();
            break;
        default:
            break;
    }
}

void saveLatchBoard(StateWriter& out) {
    out.u8(board.reg[kFd0]);
    out.u8(board.reg[kFe0]);
    out.u8(board.latch0);
    out.u8(board.reg[kFd1]);
    out.u8(board.reg[kFe1]);
    out.u8(board.latch1);
}

void loadLatchBoard(StateReader& in) {
    board.reg[kFd0] = in.u8();
    board.reg[kFe0] = in.u8();
    board.latch0 = in.u8() ? 1 : 0;
    board.reg[kFd1] = in.u8();
    board.reg[kFe1] = in.u8();
    board.latch1 = in.u8() ? 1 : 0;
}

// Both boards power up with the latches on FE and leave the pattern windows alone until the
// first latch event or register write.
void resetCommon(bool mmc4) {
    board = LatchChr{};
    board.latch0 = board.latch1 = 1;
    board.mmc4 = mmc4;
    setWriteHandlers(8, 15, writeLatchBoard);
    hooks.onPpuAddress = watchPpuAddress;
    hooks.saveState = saveLatchBoard;
    hooks.loadState = loadLatchBoard;
}

}  // namespace

void resetMmc2() {
    const int last = prgBanks8() - 1;
    mapPrg8(0, 0);
    mapPrg8(1, last - 2);
    mapPrg8(2, last - 1);
    mapPrg8(3, last);
    resetCommon(false);
}

void resetMmc4() {
    layoutFirstLast16();
    resetCommon(true);
}

}  // namespace kaplor
