// The line-stepped counter boards other than the Konami and Bandai ones: Jaleco SS88006 (18),
// Namco 106 (19), Irem H-3001 (65), Sunsoft-3 (67), FME-7 (69), Cony (83), J.Y. Company (90) and
// the pirate boards 91 and 252.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boards/board_battery.h"
#include "boards/mapper.h"
#include "sound/expansion.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "support/test_image.h"
#include "boards/counter_harness.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

class LineCounters : public BoardFixture {
protected:
    void load(int mapper, int prg16 = 16, int chr8 = 32) {
        loadImageFor(mapper, prg16, chr8);
    }
    // Runs whole scheduler steps from line `first` on and returns the lines (as numbered before
    // the step) whose step requested an IRQ.
    std::vector<int> steps(int first, int count) {
        std::vector<int> out;
        for (int i = 0; i < count; ++i) {
            const int line = (first + i) % 262;
            if (lineStep(line)) out.push_back(line);
        }
        return out;
    }
};

}  // namespace

// --- 18 -------------------------------------------------------------------------------------------

TEST_F(LineCounters, Jaleco18NibblesAndCycleCounter) {
    load(18);
    poke(0x8000, 0x05);  // low nibble
    poke(0x8001, 0x11);  // high nibble: bank $15 mod 32 = 21
    EXPECT_EQ(prgBankInWindow(4), 21);
    poke(0x9001, 0x01);
    poke(0x9000, 0x02);
    EXPECT_EQ(prgBankInWindow(6), 18);
    const uint16_t chr[8] = {0xA000, 0xA002, 0xB000, 0xB002, 0xC000, 0xC002, 0xD000, 0xD002};
    for (int k = 0; k < 8; ++k) {
        poke(chr[k], static_cast<uint8_t>(k));
        poke(static_cast<uint16_t>(chr[k] + 1), 0x0A);
    }
    for (int k = 0; k < 8; ++k) EXPECT_EQ(chrBanks()[k], 0xA0 + k);

    // Reload 1000 cycles, nibbles lowest first: $03E8.
    poke(0xE000, 0x8);
    poke(0xE001, 0xE);
    poke(0xE002, 0x3);
    poke(0xE003, 0x0);
    poke(0xF000, 0);
    EXPECT_EQ(regs.irqCounter, 1000);
    poke(0xF001, 0x07);  // enable; bits 1-2 stored only
    // 1000 - 9 x 114 = -26: the ninth line ends the count.
    EXPECT_EQ(lineEnds(12), std::vector<int>{9});
    EXPECT_EQ(regs.irqEnabled, 0);
    poke(0xF001, 1);  // the counter stays at or below 0: no further IRQ
    EXPECT_TRUE(lineEnds(5).empty());
    poke(0xF002, 1);
    EXPECT_EQ(state.ntOffset[1], 0x2400);
    EXPECT_EQ(state.ntOffset[2], 0x2000);
    poke(0xF002, 3);
    EXPECT_EQ(state.ntOffset[3], 0x2000);
}

// --- 19 -------------------------------------------------------------------------------------------

TEST_F(LineCounters, Namco106CounterBytesAndBanks) {
    load(19);
    EXPECT_EQ(mem.cpu[0x7F80], 0x4B);
    EXPECT_EQ(mem.cpu[0x7F86], 0x00);
    poke(0x5000, 0x00);
    poke(0x5800, 0xFF);  // enable, counter $FF00
    EXPECT_EQ(regs.irqEnabled, 1);
    EXPECT_EQ(peek(0x5800), 0xFF);
    lineStep(10);
    // The running count reads back: $FF00 + 114.
    EXPECT_EQ(peek(0x5000), 0x72);
    EXPECT_EQ(peek(0x5800), 0xFF);
    // $FF00 + 3 x 114 passes $FFFF: the third step fires and the counter stops at $FFFF.
    EXPECT_EQ(steps(11, 3), std::vector<int>{12});
    EXPECT_EQ(regs.irqEnabled, 0);
    EXPECT_EQ(peek(0x5000), 0xFF);
    EXPECT_EQ(peek(0x5800), 0xFF);
    EXPECT_TRUE(steps(14, 20).empty());

    for (int k = 0; k < 8; ++k) poke(static_cast<uint16_t>(0x8000 + k * 0x800), static_cast<uint8_t>(0x30 + k));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(chrBanks()[k], 0x30 + k);
    poke(0x8800, 0xE1);  // lower half, $E0+: nametable RAM page 1
    EXPECT_EQ(state.chrFromRom[1], 0);
    EXPECT_EQ(state.chrOffset[1], 0x2400);
    poke(0xE800, 0x41);  // bit 6: the lower half keeps CHR ROM for $E0+
    poke(0x8800, 0xE1);
    EXPECT_EQ(state.chrFromRom[1], 1);
    EXPECT_EQ(prgBankInWindow(5), 1);
    poke(0xC000, 0xE0);
    poke(0xC800, 0xE1);
    poke(0xD000, 0x07);
    EXPECT_EQ(state.ntOffset[0], 0x2000);
    EXPECT_EQ(state.ntOffset[1], 0x2400);
    EXPECT_EQ(state.ntFromRom[2], 1);
    EXPECT_EQ(state.ntOffset[2], 7 * 0x400);
    poke(0xE000, 3);
    poke(0xF000, 4);
    EXPECT_EQ(prgBanks(), (std::vector<int>{3, 1, 4, 31}));

    // The sound RAM through $F800 (address, auto-increment) and $4800 (data).
    poke(0xF800, 0x80 | 0x10);
    poke(0x4800, 0xAB);
    poke(0x4800, 0xCD);
    EXPECT_EQ(n106.ram[0x10], 0xAB);
    EXPECT_EQ(n106.ram[0x11], 0xCD);
    poke(0xF800, 0x10);
    EXPECT_EQ(peek(0x4800), 0xAB);
    EXPECT_EQ(peek(0x4800), 0xAB);  // no auto-increment

    // State: the RAM and the first 192 unpacked samples ride along.
    const std::vector<uint8_t> block = saveBoard();
    ASSERT_EQ(block.size(), 346u);
    EXPECT_EQ(block[26 + 192 + 0x10], 0xAB);
    EXPECT_EQ(static_cast<int8_t>(block[26 + 0x20]), 7 - 0xB);
    n106.ram[0x10] = 0;
    loadBoard(block);
    EXPECT_EQ(n106.ram[0x10], 0xAB);
}

TEST_F(LineCounters, Namco106BatteryOnlyForThreeImages) {
    load(19);
    EXPECT_EQ(boardBatteryData().data, nullptr);
    rom.crc = 0xBC11E61A;
    EXPECT_EQ(boardBatteryData().data, n106.ram);
    EXPECT_EQ(boardBatteryData().size, 128u);
    // That image counts 120 per line.
    resetMachine();
    poke(0x5000, 0x00);
    poke(0x5800, 0x80);
    lineStep(0);
    EXPECT_EQ(regs.irqCounter, 0x8000 + 120);
}

// --- 65 -------------------------------------------------------------------------------------------

TEST_F(LineCounters, IremH3001) {
    load(65);
    EXPECT_EQ(prgBanks(), (std::vector<int>{0, 1, 30, 31}));
    poke(0x8000, 5);
    poke(0xA000, 6);
    EXPECT_EQ(prgBanks(), (std::vector<int>{5, 6, 30, 31}));
    poke(0x9000, 2);  // fixed bank to $8000, the $8000 register to $C000
    EXPECT_EQ(prgBankInWindow(4), 30);
    poke(0x8000, 9);
    EXPECT_EQ(prgBanks(), (std::vector<int>{30, 6, 9, 31}));
    poke(0xB007, 0x44);
    poke(0xB00F, 0x45);  // not a CHR register: address & $F008 is $B008
    EXPECT_EQ(chrBanks()[7], 0x44);
    poke(0x9001, 0x40);
    EXPECT_EQ(state.ntOffset[2], 0x2000);  // screen A
    poke(0x9001, 0x01);                    // none of the listed values: nothing
    EXPECT_EQ(state.ntOffset[2], 0x2000);
    poke(0x9001, 0x00);
    EXPECT_EQ(state.ntOffset[1], 0x2400);

    poke(0x9005, 0x01);
    poke(0x9006, 0x2C);  // 300 cycles: 2 lines
    EXPECT_EQ(regs.irqCounter, 2);
    poke(0x9003, 0x80);
    EXPECT_EQ(lineEnds(5), std::vector<int>{3});
    EXPECT_EQ(regs.irqCounter, 255);
    EXPECT_EQ(regs.irqEnabled, 0);
    poke(0x9003, 0x7F);  // bit 7 clear: nothing
    EXPECT_EQ(regs.irqEnabled, 0);
}

// --- 67 -------------------------------------------------------------------------------------------

TEST_F(LineCounters, Sunsoft3) {
    load(67);
    poke(0x9800, 5);
    EXPECT_EQ(chrBanks()[2], 10);
    EXPECT_EQ(chrBanks()[3], 11);
    poke(0xF000, 3);
    EXPECT_EQ(prgBanks(), (std::vector<int>{6, 7, 30, 31}));
    // Low byte, then high byte through one register: 2 x 256 + 10 - 112 = 410 cycles.
    poke(0xC000, 10);
    poke(0xC000, 2);
    EXPECT_EQ(regs.irqCounter, 410);
    poke(0xD000, 0x10);
    // 410 - 3 x 114 = 68, - 114 = -46: the step that finds it at or below 0 fires.
    EXPECT_EQ(lineEnds(6), std::vector<int>{5});
    EXPECT_EQ(regs.irqEnabled, 0);
    poke(0xC000, 0);  // the toggle is back at the low byte
    EXPECT_EQ(regs.irqCountLow, 0);
    poke(0xE000, 3);
    EXPECT_EQ(state.ntOffset[0], 0x2400);
}

// --- 69 -------------------------------------------------------------------------------------------

TEST_F(LineCounters, Fme7) {
    load(69);
    EXPECT_EQ(prgBanks(), (std::vector<int>{0, 1, 30, 31}));
    for (int c = 0; c < 8; ++c) {
        poke(0x8000, static_cast<uint8_t>(c));
        poke(0xA000, static_cast<uint8_t>(0x50 + c));
    }
    for (int k = 0; k < 8; ++k) EXPECT_EQ(chrBanks()[k], 0x50 + k);
    for (int c = 9; c <= 11; ++c) {
        poke(0x8000, static_cast<uint8_t>(c));
        poke(0xA000, static_cast<uint8_t>(c));
    }
    EXPECT_EQ(prgBanks(), (std::vector<int>{9, 10, 11, 31}));

    // $6000: ROM with writes ignored, or cartridge RAM.
    poke(0x8000, 8);
    poke(0xA000, 0x05);
    EXPECT_EQ(prgBankInWindow(3), 5);
    poke(0x6000, 0x99);
    EXPECT_NE(mem.cpu[0x6000], 0x99);
    poke(0xA000, 0xC0);
    EXPECT_EQ(state.prgFromRom[3], 0);
    poke(0x6000, 0x99);
    EXPECT_EQ(peek(0x6000), 0x99);

    // The counter: 16-bit cycles turned into lines; written in vertical blank it also covers the
    // lines left before the frame.
    state.scanline = 100;
    poke(0x8000, 15);
    poke(0xA000, 0x01);
    poke(0x8000, 14);
    poke(0xA000, 0x2C);  // 300 cycles: 2 lines
    EXPECT_EQ(regs.irqCounter, 2);
    state.scanline = 250;
    poke(0xA000, 0x2C);
    EXPECT_EQ(regs.irqCounter, 12);
    poke(0x8000, 13);
    poke(0xA000, 1);
    EXPECT_EQ(lineEnds(14), std::vector<int>{13});
    poke(0x8000, 12);
    poke(0xA000, 2);
    EXPECT_EQ(state.ntOffset[1], 0x2000);
}

// --- 83 -------------------------------------------------------------------------------------------

TEST_F(LineCounters, ConyBothLayouts) {
    load(83, 16, 32);  // not large: 8 KB PRG registers, 1 KB CHR
    poke(0x8000, 3);   // ignored in this layout
    EXPECT_EQ(prgBanks(), (std::vector<int>{0, 1, 30, 31}));
    poke(0x8300, 4);
    poke(0x8301, 5);
    poke(0x8302, 6);
    EXPECT_EQ(prgBanks(), (std::vector<int>{4, 5, 6, 31}));
    for (int k = 0; k < 8; ++k) poke(static_cast<uint16_t>(0x8310 + k), static_cast<uint8_t>(0x20 + k));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(chrBanks()[k], 0x20 + k);
    poke(0x8100, 0x10);
    EXPECT_EQ(state.ntOffset[1], 0x2400);  // vertical
    poke(0x8100, 0x80);                    // horizontal, irqMode set
    EXPECT_EQ(state.ntOffset[1], 0x2000);
    poke(0x8200, 0xC8);  // 200 cycles: 1 line; disables
    poke(0x8201, 0x00);  // enables because irqMode is set
    EXPECT_EQ(regs.irqCounter, 1);
    EXPECT_EQ(lineEnds(3), std::vector<int>{2});

    load(83, 16, 64);  // large CHR: 16 KB PRG, 2 KB CHR at $8310/$8311/$8316/$8317
    poke(0x8000, 3);
    EXPECT_EQ(prgBanks(), (std::vector<int>{6, 7, 30, 31}));
    poke(0x8300, 9);  // ignored
    EXPECT_EQ(prgBankInWindow(4), 6);
    poke(0x8316, 0x21);
    EXPECT_EQ(chrBanks()[4], 0x42);
    EXPECT_EQ(chrBanks()[5], 0x43);
    poke(0x8312, 0x33);  // ignored
    EXPECT_EQ(chrBanks()[2], 2);
    poke(0x8100, 0x00);
    EXPECT_EQ(state.ntOffset[1], 0x2400);  // always vertical
    poke(0x8200, 0);
    poke(0x8201, 0);  // irqMode clear: stays disabled
    EXPECT_EQ(regs.irqEnabled, 0);
}

// --- 90 -------------------------------------------------------------------------------------------

TEST_F(LineCounters, JyCompanyModes) {
    load(90, 16, 64);
    EXPECT_EQ(prgBanks(), (std::vector<int>{28, 29, 30, 31}));
    // PRG mode 2 after reset: 8 KB registers; $8003 needs lastBankEnable.
    poke(0x8000, 1);
    poke(0x8001, 2);
    poke(0x8002, 3);
    poke(0x8003, 4);
    EXPECT_EQ(prgBanks(), (std::vector<int>{1, 2, 3, 31}));
    poke(0xD000, 0x06);  // mode 2 + lastBankEnable
    poke(0x8003, 4);
    EXPECT_EQ(prgBankInWindow(7), 4);
    poke(0xD000, 0x05);  // mode 1
    poke(0x8001, 5);
    poke(0x8003, 6);
    EXPECT_EQ(prgBanks(), (std::vector<int>{10, 11, 12, 13}));
    poke(0xD000, 0x84);  // ROM at $6000 takes $8003
    poke(0x8003, 7);
    EXPECT_EQ(prgBankInWindow(3), 7);

    // CHR modes.
    poke(0xD000, 0x00);  // CHR mode 0: register 0 maps 8 KB
    poke(0x9000, 3);
    EXPECT_EQ(chrBanks()[0], 24);
    EXPECT_EQ(chrBanks()[7], 31);
    poke(0x9001, 9);  // stored only
    EXPECT_EQ(chrBanks()[1], 25);
    poke(0xD000, 0x18);  // CHR mode 3: 1 KB with the high bit
    poke(0xA005, 1);     // more than 32 CHR banks of 8 KB: the high bit counts
    poke(0x9005, 0x10);
    EXPECT_EQ(state.chrOffset[5], (256 + 0x10) * 0x400);
    poke(0xA005, 0);
    EXPECT_EQ(state.chrOffset[5], 0x10 * 0x400);

    // Nametables from CHR ROM; leaving ROM mode brings back the windows not written meanwhile.
    poke(0xD001, 0);  // vertical
    poke(0xB000, 0x44);  // ignored outside ROM mode
    EXPECT_EQ(state.ntFromRom[0], 0);
    poke(0xD000, 0x30);  // bits 4 and 5: remember and enter ROM mode
    poke(0xB001, 0x44);
    EXPECT_EQ(state.ntFromRom[1], 1);
    EXPECT_EQ(state.ntOffset[1], 0x44 * 0x400);
    poke(0xB005, 1);
    EXPECT_EQ(state.ntOffset[1], (256 + 0x44) * 0x400);
    poke(0xD001, 1);  // horizontal meanwhile rearranges windows 0-3
    poke(0xD000, 0x10);  // bit 4 only: leave and restore
    EXPECT_EQ(state.ntOffset[0], 0x2000);
    EXPECT_EQ(state.ntOffset[1], (256 + 0x44) * 0x400);  // written during ROM mode: kept
    EXPECT_EQ(state.ntOffset[2], 0x2000);                // back to what it held at entry
    EXPECT_EQ(state.ntOffset[3], 0x2400);

    // Counter: line mode with the XOR mask, then cycle mode.
    poke(0xC006, 0x0F);
    poke(0xC001, 1);     // counter mode 2 (lines)
    poke(0xC005, 0x0C);  // 0x0C ^ 0x0F = 3 lines
    EXPECT_EQ(regs.irqCounter, 3);
    poke(0xC003, 0);
    EXPECT_EQ(lineEnds(6), std::vector<int>{4});
    poke(0xC001, 0);  // cycle mode
    poke(0xC006, 0);
    poke(0xC004, 0xC8);
    poke(0xC005, 0x00);
    EXPECT_EQ(regs.irqCounter, 1);
    poke(0xC003, 0);
    poke(0xC002, 0);
    EXPECT_TRUE(lineEnds(6).empty());
}

// --- 91 -------------------------------------------------------------------------------------------

TEST_F(LineCounters, Pirate91EveryEighthLineFrom20) {
    load(91);
    poke(0x6001, 3);
    EXPECT_EQ(chrBanks()[2], 6);
    poke(0x700A, 5);
    poke(0x700B, 6);
    EXPECT_EQ(prgBanks(), (std::vector<int>{5, 6, 30, 31}));
    poke(0x7007, 0);
    const std::vector<int> fired = steps(0, 60);
    // onLineEnd sees the advanced line: counting starts when it reaches 20.
    EXPECT_EQ(fired, (std::vector<int>{26, 34, 42, 50, 58}));
    poke(0x7006, 0);
    EXPECT_TRUE(steps(60, 40).empty());
}

// --- 252 ------------------------------------------------------------------------------------------

TEST_F(LineCounters, Pirate252ChrNibblesAndCounter) {
    load(252);
    EXPECT_EQ(state.chrRamWritable, 1);
    poke(0xC008, 0x0D);  // window 3: low nibble
    poke(0xC00C, 0x05);  // bits 4-6
    EXPECT_EQ(chrBanks()[3], 0x5D);
    poke(0xE004, 0x0F);  // window 6: only bits 4-6 taken (7 -> $70)
    EXPECT_EQ(chrBanks()[6], 0x76);
    poke(0x8FFF, 3);
    poke(0xA123, 4);
    EXPECT_EQ(prgBanks(), (std::vector<int>{3, 4, 30, 31}));
    poke(0x9008, 1);
    EXPECT_EQ(state.ntOffset[1], 0x2400);
    poke(0xF004, 0x0F);  // counter = 16 x 15 + high
    poke(0xF008, 0x0A);  // counter = 16 x 15 + 10 = 250
    EXPECT_EQ(regs.irqCounter, 250);
    poke(0xF000, 0);
    EXPECT_EQ(lineEnds(8), std::vector<int>{6});
    EXPECT_EQ(regs.irqEnabled, 0);
    EXPECT_EQ(regs.irqCounter, 0);

    // Pattern writes land in the CHR copy; the state block carries what the windows show.
    ppuMap.pattern[3][5] = 0xEE;
    std::vector<uint8_t> block = saveBoard();
    ASSERT_EQ(block.size(), 8240u);
    EXPECT_EQ(block[48 + 3 * 1024 + 5], 0xEE);
    ppuMap.pattern[3][5] = 0;
    loadBoard(block);
    EXPECT_EQ(ppuMap.pattern[3][5], 0xEE);
}
