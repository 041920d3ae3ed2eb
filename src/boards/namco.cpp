// Namco 108-family boards: the 2 KB CHR variant (mapper 76), the Namco 118 variant that splits CHR
// ROM between the two pattern halves (88) and Namcot 3425 with one-screen select (95). All three
// use a command register at $8000 and a data register at $8001 (A0 selects, A13-A14 decode).
#include <algorithm>

#include "boards/boards.h"
#include "boards/latch_util.h"
#include "ppu/ppu.h"

namespace kaplor {

namespace {

void saveCommand(StateWriter& out) { out.u8(regs.command); }
void loadCommand(StateReader& in) { regs.command = in.u8(); }

// --- mapper 76 ----------------------------------------------------------------------------------
// Commands 2-5 load the four 2 KB CHR banks, 6-7 the 8 KB banks at $8000 and $A000; the command
// is kept as (value & 7) - 2, so commands 0 and 1 select nothing.

void writeNamco76(uint16_t address, uint8_t value) {
    switch (address & 0xE001) {
        case 0x8000:
            regs.command = static_cast<uint8_t>((value & 7) - 2);
            break;
        case 0x8001:
            if (regs.command <= 3)
                mapChr2(regs.command * 2, value);
            else if (regs.command == 4)
                mapPrg8(0, value);
            else if (regs.command == 5)
                mapPrg8(1, value);
            break;
        case 0xA000:
        case 0xA001:
            mirrorHv(value);
            break;
        default:
            break;
    }
}

// --- mapper 88 ----------------------------------------------------------------------------------
// The lower pattern half draws from the first half of CHR ROM and the upper from the second:
// commands 0-1 load 2 KB banks at $0000/$0800, 2-5 1 KB banks at $1000-$1C00, 6-7 the 8 KB banks
// at $8000/$A000. Boards marked four-screen in the header choose the one-screen nametable with
// bit 6 of every write.

void writeNamco88(uint16_t address, uint8_t value) {
    if (headerFourScreen()) {
        if (value & 0x40)
            mirrorScreenB();
        else
            mirrorScreenA();
    }
    switch (address & 0xE001) {
        case 0x8000:
            regs.command = value & 7;
            break;
        case 0x8001: {
            // Count of 8 KB steps in each half of CHR ROM; below 16 KB there is no second half
            // and the half-select term drops out (the mapping wraps the bank).
            const int halfSteps = std::max(1, chrBanks8() / 2);
            const int block = (value >> 3) % halfSteps;
            const int cmd = regs.command & 7;
            if (cmd <= 1) {
                const int first = (value & 6) + block * 8;
                mapChr1(cmd * 2, first);
                mapChr1(cmd * 2 + 1, first + 1);
            } else if (cmd <= 5) {
                mapChr1(4 + (cmd - 2), (value & 7) + (block + 8) * 8);
            } else {
                mapPrg8(cmd - 6, value);
            }
            break;
        }
        default:
            break;
    }
}

// --- Namcot 3425 (mapper 95) --------------------------------------------------------------------
// Commands 0-1 load 2 KB CHR banks (from 1 KB bank v) and pick the one-screen nametable with bit
// 5; 2-5 load 1 KB banks at $1000-$1C00; 6-7 the 8 KB banks at $8000/$A000.

void writeNamcot3425(uint16_t address, uint8_t value) {
    switch (address & 0xE001) {
        case 0x8000:
            regs.command = value;
            break;
        case 0x8001: {
            const int cmd = regs.command & 7;
            if (cmd <= 1) {
                if (value & 0x20)
                    mirrorScreenB();
                else
                    mirrorScreenA();
                mapChr1(cmd * 2, value);
                mapChr1(cmd * 2 + 1, value + 1);
            } else if (cmd <= 5) {
                mapChr1(4 + (cmd - 2), value);
            } else {
                mapPrg8(cmd - 6, value);
            }
            break;
        }
        default:
            break;
    }
}

void resetNamcoCommon(WriteHandler handler) {
    layoutFirstLast16();
    mapChrRomIfPresent();
    setWriteHandlers(8, 15, handler);
    hooks.saveState = saveCommand;
    hooks.loadState = loadCommand;
}

}  // namespace

void resetNamco76() { resetNamcoCommon(writeNamco76); }
void resetNamco88() { resetNamcoCommon(writeNamco88); }
void resetNamcot3425() { resetNamcoCommon(writeNamcot3425); }

}  // namespace kaplor
