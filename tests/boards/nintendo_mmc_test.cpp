// MMC1 serial registers and large-PRG extensions; MMC2/MMC4 latches driven by pattern fetches.
#include <gtest/gtest.h>

#include "boards/latch_harness.h"
#include "boards/mapper.h"
#include "core/machine.h"

namespace kaplor::test {
namespace {

// Five writes, bit 0 first, into the MMC1 register at `address`.
void mmc1Load(uint16_t address, uint8_t value) {
    for (int i = 0; i < 5; ++i) busWrite(address, static_cast<uint8_t>((value >> i) & 1));
}

class Mmc1 : public ::testing::Test {
protected:
    void TearDown() override { unloadTestImage(); }
};

TEST_F(Mmc1, PowerOnLayout) {
    ASSERT_TRUE(loadBoard(1, 8, 16));
    EXPECT_EQ(prgSlots(), P16(0, 7));
    EXPECT_EQ(chrWindows(), C8(0));
    ASSERT_TRUE(loadBoard(1, 32, 0));  // 512 KB: the last 16 KB of the first 256 KB at $C000
    EXPECT_EQ(prgSlots(), P16(0, 15));
    EXPECT_EQ(chrWindows(), ramChr());
    EXPECT_EQ(state.chrRamWritable, 1);
}

TEST_F(Mmc1, ControlSetsMirroringOnly) {
    ASSERT_TRUE(loadBoard(1, 8, 16));
    const char* layouts[4] = {"AAAA", "BBBB", "ABAB", "AABB"};
    for (uint8_t c = 0; c < 4; ++c) {
        mmc1Load(0x8000, static_cast<uint8_t>(0x1C | c));
        EXPECT_EQ(ntLayout(), layouts[c]);
    }
    mmc1Load(0x9FFF, 0x00);  // 32 KB and 8 KB modes: no window moves until a bank register acts
    EXPECT_EQ(prgSlots(), P16(0, 7));
    EXPECT_EQ(chrWindows(), C8(0));
}

struct Mmc1Case {
    const char* name;
    int prg16, chr8;
    uint8_t control;
    std::vector<std::pair<uint16_t, uint8_t>> loads;  // five-bit register loads
    std::array<int, 4> prg;
    std::array<int, 8> chr;
};

TEST_F(Mmc1, BankRegisters) {
    const Mmc1Case cases[] = {
        {"16 KB, last fixed", 8, 16, 0x1C, {{0xE000, 3}}, P16(3, 7), C8(0)},
        {"16 KB, first fixed", 8, 16, 0x18, {{0xE000, 3}}, P16(0, 3), C8(0)},
        {"32 KB", 8, 16, 0x10, {{0xE000, 5}}, P32(2), C8(0)},
        {"PRG reduced", 2, 16, 0x1C, {{0xE000, 7}}, P16(1, 1), C8(0)},
        {"32 KB reduced", 2, 16, 0x00, {{0xE000, 7}}, P16(0, 1), C8(0)},
        {"4 KB CHR", 8, 16, 0x1C, {{0xA000, 5}, {0xC000, 9}}, P16(0, 7), C4(5, 9)},
        {"8 KB CHR takes two 4 KB banks", 8, 16, 0x0C, {{0xA000, 5}, {0xC000, 9}}, P16(0, 7), C4(5, 6)},
        {"4 KB CHR reduced", 8, 1, 0x1C, {{0xA000, 7}, {0xC000, 4}}, P16(0, 7), C4(1, 0)},
        {"4 KB CHR RAM", 8, 0, 0x1C, {{0xA000, 1}, {0xC000, 2}}, P16(0, 7),
         {kRam + 4, kRam + 5, kRam + 6, kRam + 7, kRam, kRam + 1, kRam + 2, kRam + 3}},
        {"8 KB CHR RAM", 8, 0, 0x0C, {{0xA000, 1}}, P16(0, 7), ramChr()},
        {"512 KB outer block from CHR 0", 32, 16, 0x1C, {{0xA000, 0x10}, {0xE000, 3}}, P16(19, 31), C4(16, 1)},
        {"512 KB first fixed", 32, 16, 0x18, {{0xA000, 0x10}, {0xE000, 3}}, P16(16, 19), C4(16, 1)},
        {"512 KB 32 KB mode", 32, 16, 0x10, {{0xA000, 0x10}, {0xE000, 3}}, P16(18, 19), C4(16, 1)},
        {"1 MB outer block 3 in 8 KB mode", 64, 16, 0x0C, {{0xA000, 0x10}}, P16(48, 63), C4(16, 17)},
        {"1 MB 4 KB mode", 64, 16, 0x1C, {{0xA000, 0x10}, {0xC000, 0}, {0xA000, 0x11}, {0xE000, 2}},
         P16(50, 63), C4(17, 0)},
    };
    for (const Mmc1Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(loadBoard(1, c.prg16, c.chr8));
        mmc1Load(0x8000, c.control);
        for (const auto& [a, v] : c.loads) mmc1Load(a, v);
        EXPECT_EQ(prgSlots(), c.prg);
        EXPECT_EQ(chrWindows(), c.chr);
    }
}

TEST_F(Mmc1, InterleavedWritesCompleteEachRegisterSeparately) {
    ASSERT_TRUE(loadBoard(1, 8, 16));
    const uint8_t control = 0x12;  // vertical, 32 KB PRG, 4 KB CHR
    const uint8_t prg = 0x05;
    for (int i = 0; i < 5; ++i) {
        busWrite(0x8000, (control >> i) & 1);
        if (i < 4) {
            EXPECT_EQ(ntLayout(), "AABB") << "control acted early";
        }
        busWrite(0xE000, (prg >> i) & 1);
        if (i < 4) {
            EXPECT_EQ(prgSlots(), P16(0, 7)) << "PRG acted early";
        }
    }
    EXPECT_EQ(ntLayout(), "ABAB");
    EXPECT_EQ(prgSlots(), P32(2));  // the PRG register acted in the control's 32 KB mode
}

TEST_F(Mmc1, ResetBitDiscardsPartialShifts) {
    ASSERT_TRUE(loadBoard(1, 8, 16));
    mmc1Load(0x8000, 0x00);  // 32 KB mode
    busWrite(0xE000, 1);
    busWrite(0xE000, 1);
    busWrite(0xA000, 1);
    busWrite(0xFFFF, 0x80);  // clears every shift and restores 16 KB mode with the last bank fixed
    EXPECT_EQ(prgSlots(), P16(0, 7));  // nothing remapped by the reset bit itself
    mmc1Load(0xE000, 2);
    EXPECT_EQ(prgSlots(), P16(2, 7));
    mmc1Load(0xA000, 3);  // still 8 KB CHR mode: the reset bit leaves it alone
    EXPECT_EQ(chrWindows(), C4(3, 4));
}

// --- MMC2 / MMC4 -------------------------------------------------------------------------------

class Mmc2 : public ::testing::Test {
protected:
    void TearDown() override { unloadTestImage(); }
    static void fetch(uint16_t address) { hooks.onPpuAddress(address); }
};

TEST_F(Mmc2, PowerOnLeavesPatternWindowsAlone) {
    ASSERT_TRUE(loadBoard(9, 8, 16));
    EXPECT_EQ(prgSlots(), (std::array<int, 4>{0, 13, 14, 15}));
    EXPECT_EQ(chrWindows(), ramChr());
    EXPECT_EQ(state.chrRamWritable, 0);
    ASSERT_NE(hooks.onPpuAddress, nullptr);
    ASSERT_TRUE(loadBoard(10, 8, 16));
    EXPECT_EQ(prgSlots(), P16(0, 7));
    EXPECT_EQ(chrWindows(), ramChr());
}

TEST_F(Mmc2, PrgAndMirroring) {
    ASSERT_TRUE(loadBoard(9, 8, 16));
    busWrite(0xA000, 21);  // 8 KB bank 21 of 16
    EXPECT_EQ(prgSlots(), (std::array<int, 4>{5, 13, 14, 15}));
    busWrite(0x9000, 3);  // below $A000: no register
    EXPECT_EQ(prgSlot(0), 5);
    busWrite(0xF000, 1);
    EXPECT_EQ(ntLayout(), "AABB");
    busWrite(0xF000, 0);
    EXPECT_EQ(ntLayout(), "ABAB");
    ASSERT_TRUE(loadBoard(10, 8, 16));
    busWrite(0xAFFF, 11);  // 16 KB bank 11 of 8
    EXPECT_EQ(prgSlots(), P16(3, 7));
}

TEST_F(Mmc2, LatchesFollowTileFetches) {
    ASSERT_TRUE(loadBoard(9, 8, 16));
    busWrite(0xB000, 4);  // FD0: latch 0 shows FE, so nothing moves
    EXPECT_EQ(chrWindow(0), kRam);
    busWrite(0xC000, 2);  // FE0: shown at once
    EXPECT_EQ(chrWindows(), (std::array<int, 8>{8, 9, 10, 11, kRam + 4, kRam + 5, kRam + 6, kRam + 7}));
    fetch(0x0FD8);  // tile $FD of the left half, any row
    EXPECT_EQ(chrWindow(0), 16);
    fetch(0x0FE3);  // then tile $FE in the same half switches back
    EXPECT_EQ(chrWindow(0), 8);
    busWrite(0xB000, 6);  // written while FE is shown: takes effect at the next latch change
    EXPECT_EQ(chrWindow(0), 8);
    fetch(0x0FD0);
    EXPECT_EQ(chrWindow(0), 24);

    busWrite(0xD000, 3);
    busWrite(0xE000, 5);
    EXPECT_EQ(chrWindow(4), 20);
    fetch(0x1FDF);
    EXPECT_EQ(chrWindow(4), 12);
    fetch(0x2FD0);  // a nametable address is not a pattern fetch
    fetch(0x0FC0);
    EXPECT_EQ(chrWindow(4), 12);
    EXPECT_EQ(chrWindow(0), 24);
    fetch(0x1FE0);
    EXPECT_EQ(chrWindows(), C4(6, 5));
}

TEST_F(Mmc2, ChrRegisterReduction) {
    ASSERT_TRUE(loadBoard(9, 8, 8));  // 64 KB: 16 banks of 4 KB
    busWrite(0xC000, 0x13);
    EXPECT_EQ(chrWindow(0), 3 * 4);
    ASSERT_TRUE(loadBoard(10, 8, 8));  // MMC4 with 64 KB keeps the low four bits
    busWrite(0xC000, 0x1F);
    EXPECT_EQ(chrWindow(0), 15 * 4);
    ASSERT_TRUE(loadBoard(10, 8, 16));  // 128 KB: the whole value, reduced by the mapping
    busWrite(0xC000, 0x1F);
    EXPECT_EQ(chrWindow(0), 31 * 4);
    busWrite(0xE000, 0x25);  // 37 of 32 banks
    EXPECT_EQ(chrWindow(4), 5 * 4);
}

}  // namespace
}  // namespace kaplor::test
