// The MMC3 (mappers 4, 256) and the licensed MMC3-family boards 118, 119, 64, 33 and 40.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boards/mapper.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "support/test_image.h"
#include "boards/counter_harness.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

enum Nt { kH, kV, kA, kB, kOther };

Nt nametables() {
    const int32_t* o = state.ntOffset;
    if (o[0] == 0x2000 && o[1] == 0x2000 && o[2] == 0x2400 && o[3] == 0x2400) return kH;
    if (o[0] == 0x2000 && o[1] == 0x2400 && o[2] == 0x2000 && o[3] == 0x2400) return kV;
    if (o[0] == 0x2000 && o[1] == 0x2000 && o[2] == 0x2000 && o[3] == 0x2000) return kA;
    if (o[0] == 0x2400 && o[1] == 0x2400 && o[2] == 0x2400 && o[3] == 0x2400) return kB;
    return kOther;
}

class Mmc3 : public BoardFixture {
protected:
    // 256 KB PRG (32 banks of 8 KB), 128 KB CHR (128 banks of 1 KB).
    void load(int mapper = 4, int prg16 = 16, int chr8 = 16) {
        loadImageFor(mapper, prg16, chr8);
        if (!HasFatalFailure()) showPicture();
    }

    void setReg(int r, uint8_t v, uint8_t modeBits = 0) {
        poke(0x8000, static_cast<uint8_t>(r | modeBits));
        poke(0x8001, v);
    }
};

}  // namespace

TEST_F(Mmc3, StartLayout) {
    for (int mapper : {4, 256}) {
        load(mapper);
        EXPECT_EQ(prgBanks(), (std::vector<int>{0, 1, 30, 31}));
        EXPECT_EQ(chrBanks(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(state.chrRamWritable, 0);
    }
    load(4, 16, 0);
    EXPECT_EQ(state.chrRamWritable, 1);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(state.chrOffset[k], k * 0x400);
}

TEST_F(Mmc3, BankRegistersInBothModes) {
    load();
    setReg(0, 0x11);  // R0 odd: bit 0 cleared
    setReg(1, 0x20);
    setReg(2, 0x40);
    setReg(3, 0x41);
    setReg(4, 0x42);
    setReg(5, 0x85);  // reduced modulo 128 1 KB banks
    setReg(6, 0x23);  // reduced modulo 32 8 KB banks
    setReg(7, 0x07);
    EXPECT_EQ(chrBanks(), (std::vector<int>{0x10, 0x11, 0x20, 0x21, 0x40, 0x41, 0x42, 0x05}));
    EXPECT_EQ(prgBanks(), (std::vector<int>{3, 7, 30, 31}));

    poke(0x8000, 0xC0);  // PRG mode 1 and CHR mode 1, applied at once from the registers
    EXPECT_EQ(prgBanks(), (std::vector<int>{30, 7, 3, 31}));
    EXPECT_EQ(chrBanks(), (std::vector<int>{0x40, 0x41, 0x42, 0x05, 0x10, 0x11, 0x20, 0x21}));

    // $9000/$9001 are the same registers (A & $F001).
    poke(0x9000, 0x06);
    poke(0x9001, 0x09);
    EXPECT_EQ(prgBanks(), (std::vector<int>{9, 7, 30, 31}));
}

TEST_F(Mmc3, UndecodedAddressesChangeNothing) {
    load();
    setReg(6, 5);
    poke(0xA000, 1);
    const Windows before = snapshot();
    for (uint16_t a : {0xA001, 0xB000, 0xB001, 0xD000, 0xD001, 0xF000, 0xF001}) poke(a, 0xFF);
    EXPECT_EQ(0, std::memcmp(&before.st, &state, sizeof state));
    EXPECT_EQ(regs.irqLatch, 0);
    EXPECT_EQ(regs.irqCounter, 0);
}

TEST_F(Mmc3, Mirroring) {
    load();
    poke(0xA000, 1);
    EXPECT_EQ(nametables(), kH);
    poke(0xA000, 0xFE);
    EXPECT_EQ(nametables(), kV);
    poke(0xB000, 1);  // not a register
    EXPECT_EQ(nametables(), kV);
}

TEST_F(Mmc3, LatchNFiresOnTheNPlusFirstClockedLine) {
    for (int latch : {0, 1, 5, 20, 239}) {
        SCOPED_TRACE(latch);
        load();
        poke(0xC001, static_cast<uint8_t>(latch));
        poke(0xE001, 0);
        hooks.onVblankStart();  // the reload at line 240
        const std::vector<int> fired = clockLines(latch + 1);
        EXPECT_EQ(fired, std::vector<int>{latch + 1});
    }
}

TEST_F(Mmc3, LatchZeroFiresOnEveryLine) {
    load();
    poke(0xC001, 0);
    poke(0xC000, 0);
    poke(0xE001, 0);
    EXPECT_EQ(clockLines(5), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(Mmc3, NoClockWithRenderingOffOrDisabled) {
    load();
    poke(0xC001, 3);
    poke(0xC000, 3);
    poke(0xE001, 0);
    hidePicture();
    EXPECT_TRUE(clockLines(10).empty());
    EXPECT_EQ(regs.irqCounter, 3);
    mem.cpu[0x2001] = 0x08;  // background only is enough
    EXPECT_TRUE(clockLines(2).empty());
    EXPECT_EQ(regs.irqCounter, 1);
    poke(0xE000, 0);  // disabled: the count stays where it stood
    EXPECT_TRUE(clockLines(10).empty());
    EXPECT_EQ(regs.irqCounter, 1);
    poke(0xE001, 0);
    EXPECT_EQ(clockLines(2), (std::vector<int>{2}));
}

TEST_F(Mmc3, C000WhileRunningAndReloadAtLine240) {
    load();
    poke(0xC001, 10);
    poke(0xE001, 0);
    hooks.onVblankStart();
    clockLines(4);  // counter now 6
    poke(0xC000, 2);  // the count itself changes; the latch waits for the next reload
    EXPECT_EQ(clockLines(3), (std::vector<int>{3}));
    EXPECT_EQ(regs.irqCounter, 10);

    // Whole frames: every frame starts counting from the latch, whatever happened before.
    load();
    poke(0xC001, 100);
    poke(0xE001, 0);
    for (int frame = 0; frame < 3; ++frame) {
        std::vector<int> irqLines;
        for (int line = 0; line < 262; ++line)
            if (lineStep(line)) irqLines.push_back(line);
        if (frame > 0) {
            EXPECT_EQ(irqLines, (std::vector<int>{100, 201}));
        }
    }
    EXPECT_EQ(regs.irqCounter, 100);  // reloaded at 240, not clocked since
}

TEST_F(Mmc3, ImageWithoutChrRomMapsPatternRam) {
    load(4, 2, 0);
    setReg(2, 0x0B, 0x80);  // 1 KB count 8: bank 3, CHR mode 1 puts R2 at $0000
    EXPECT_EQ(state.chrFromRom[0], 0);
    EXPECT_EQ(state.chrOffset[0], 3 * 0x400);
}

// --- 118 ------------------------------------------------------------------------------------------

TEST_F(Mmc3, Txsrom118NametablesFollowR2Bit7) {
    for (uint8_t mode : {0x00, 0x80}) {
        load(118);
        EXPECT_EQ(nametables(), kA);
        poke(0x8000, static_cast<uint8_t>(2 | mode));
        poke(0x8001, 0x85);
        EXPECT_EQ(nametables(), kB);
        EXPECT_EQ(chrBankInWindow(mode ? 0 : 4), 5);  // R2 still stored (reduced)
        poke(0x8001, 0x05);
        EXPECT_EQ(nametables(), kA);
        poke(0x8001, 0x85);
        poke(0xA000, 0x01);  // any $A000 write: one-screen A
        EXPECT_EQ(nametables(), kA);
        poke(0xA001, 0x01);
        poke(0x9000, 0x06);  // exact addresses only
        EXPECT_EQ(regs.command, static_cast<uint8_t>(2 | mode));
    }
    // $E000 disables without reloading.
    load(118);
    poke(0xC000, 7);
    poke(0xC001, 9);
    poke(0xE800, 0);
    EXPECT_EQ(regs.irqCounter, 7);
}

// --- 119 ------------------------------------------------------------------------------------------

TEST_F(Mmc3, Tqrom119DirectBanksAndPatternRam) {
    load(119);
    EXPECT_EQ(state.chrRamWritable, 1);
    poke(0x8000, 0);
    poke(0x8001, 0x0B);  // R0: 2 KB, bit 0 cleared
    EXPECT_EQ(chrBanks()[0], 0x0A);
    EXPECT_EQ(chrBanks()[1], 0x0B);
    poke(0x8000, 2);
    poke(0x8001, 0x45);  // bit 6: pattern RAM page 5
    EXPECT_EQ(state.chrFromRom[4], 0);
    EXPECT_EQ(state.chrOffset[4], 5 * 0x400);
    poke(0x8000, 1);
    poke(0x8001, 0x47);  // 2 KB of pattern RAM: pages 6 and 7
    EXPECT_EQ(state.chrOffset[2], 6 * 0x400);
    EXPECT_EQ(state.chrOffset[3], 7 * 0x400);

    // A change of command bit 7 swaps the halves; nothing is reloaded from registers.
    const Windows before = snapshot();
    poke(0x8000, 0x80);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ppuMap.pattern[k], before.pattern[k + 4]);
        EXPECT_EQ(ppuMap.pattern[k + 4], before.pattern[k]);
    }

    // R6 lands at $8000 or $C000 by bit 6; the other window keeps what it had.
    poke(0x8000, 6);
    poke(0x8001, 9);
    EXPECT_EQ(prgBanks(), (std::vector<int>{9, 1, 30, 31}));
    poke(0x8000, 0x46);  // bit 6 set: $8000 gets the second-to-last bank
    EXPECT_EQ(prgBanks(), (std::vector<int>{30, 1, 30, 31}));
    poke(0x8001, 4);
    EXPECT_EQ(prgBanks(), (std::vector<int>{30, 1, 4, 31}));
    poke(0x8000, 0x07);  // bit 6 clear again: $C000 gets the second-to-last bank
    EXPECT_EQ(prgBanks(), (std::vector<int>{30, 1, 30, 31}));
    poke(0x8001, 12);
    EXPECT_EQ(prgBanks(), (std::vector<int>{30, 12, 30, 31}));
    EXPECT_EQ(regs.command, 0x07);

    // $C001 sets the counter too while disabled; $E000 reloads.
    poke(0xC001, 4);
    EXPECT_EQ(regs.irqCounter, 4);
    poke(0xE001, 0);
    poke(0xC001, 9);
    EXPECT_EQ(regs.irqCounter, 4);
    poke(0xE000, 0);
    EXPECT_EQ(regs.irqCounter, 9);
    poke(0xA000, 0x40);
    EXPECT_EQ(nametables(), kB);
    poke(0xA000, 0x01);
    EXPECT_EQ(nametables(), kH);
}

// --- 64 -------------------------------------------------------------------------------------------

TEST_F(Mmc3, Rambo64) {
    load(64);
    EXPECT_EQ(prgBanks(), (std::vector<int>{31, 31, 31, 31}));
    EXPECT_EQ(chrBanks(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    poke(0x8000, 0);
    poke(0x8001, 0x20);
    EXPECT_EQ(chrBanks()[0], 0x20);
    EXPECT_EQ(chrBanks()[1], 0x21);
    poke(0x8000, 0x20);  // full 1 KB mode: R0 maps one bank, R8 the next window
    poke(0x8001, 0x30);
    EXPECT_EQ(chrBanks()[0], 0x30);
    EXPECT_EQ(chrBanks()[1], 0x21);
    poke(0x8000, 0x28);
    poke(0x8001, 0x44);
    EXPECT_EQ(chrBanks()[1], 0x44);
    poke(0x8000, 0x0F);
    poke(0x8001, 3);
    EXPECT_EQ(prgBanks(), (std::vector<int>{31, 31, 3, 31}));
    EXPECT_EQ(regs.command, 0x0F);
    poke(0xC000, 2);
    poke(0xC801, 9);
    poke(0xE801, 0);
    EXPECT_EQ(clockLines(3), (std::vector<int>{3}));
    poke(0xE000, 0);  // disable and reload
    EXPECT_EQ(regs.irqCounter, 9);
}

// --- 33 -------------------------------------------------------------------------------------------

TEST_F(Mmc3, Taito33CountsUpAndStops) {
    load(33);
    poke(0x8000, 0x05);
    EXPECT_EQ(nametables(), kV);
    poke(0x8000, 0x45);  // PRG 5 at $8000, bit 6: horizontal
    EXPECT_EQ(prgBanks()[0], 5);
    EXPECT_EQ(nametables(), kH);
    poke(0x8002, 3);  // 2 KB bank 3: 1 KB banks 6, 7
    EXPECT_EQ(chrBanks()[0], 6);
    EXPECT_EQ(chrBanks()[1], 7);
    poke(0xA003, 0x55);
    EXPECT_EQ(chrBanks()[7], 0x55);
    poke(0xE000, 0x00);  // the TC0690 is present: $8000 no longer sets mirroring
    EXPECT_EQ(nametables(), kV);
    poke(0x8000, 0x45);
    EXPECT_EQ(nametables(), kV);
    poke(0xE000, 0x40);
    EXPECT_EQ(nametables(), kH);

    poke(0xC000, 250);
    poke(0xC002, 0);  // counter = latch, enabled
    // 250 -> 256 takes six clocks; the seventh finds 256 and fires.
    EXPECT_EQ(clockLines(7), (std::vector<int>{7}));
    EXPECT_EQ(regs.irqEnabled, 0);
    EXPECT_TRUE(clockLines(300).empty());  // fired once; stays quiet until re-armed
    poke(0xE001, 1);
    EXPECT_EQ(clockLines(7), (std::vector<int>{7}));
}

// --- 40 -------------------------------------------------------------------------------------------

TEST_F(Mmc3, Smb2Conversion40) {
    load(40, 4, 1);  // 64 KB
    EXPECT_EQ(prgBanks(), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(state.prgFromRom[3], 1);
    EXPECT_EQ(state.prgOffset[3], 0xC000);
    poke(0xE000, 2);
    EXPECT_EQ(prgBanks()[2], 2);
    poke(0x8000, 0);  // disable, counter 16
    poke(0xA000, 0);  // enable
    hidePicture();    // rendering is not needed
    std::vector<int> fired = clockLines(20);
    EXPECT_EQ(fired, (std::vector<int>{16, 17, 18, 19, 20}));
    poke(0x9FFF, 0);
    EXPECT_TRUE(clockLines(20).empty());
}

// The board requests; the CPU drops a request made while I is set. The MMC3 does not hold it:
// the next request comes a whole count later.
TEST_F(Mmc3, RequestWhileInterruptsMaskedIsLost) {
    load();
    poke(0xC001, 3);
    poke(0xE001, 0);
    hooks.onVblankStart();
    cpu.P = 0x24;  // I set
    const uint16_t pc = cpu.PC;
    std::vector<int> taken;
    for (int i = 1; i <= 8; ++i) {
        if (visibleLine(i)) {
            cpuInterrupt(kIrq);
            if (cpu.PC != pc) taken.push_back(i);
        }
        if (i == 5) cpu.P = 0x20;  // I cleared after the first request was dropped
    }
    EXPECT_EQ(taken, std::vector<int>{8});
}
