// The unlicensed and multicart boards built from MMC3 parts (mappers 74, 112, 114, 115, 117,
// 187, 248, 249, 250, 251, 254, 257, 258).
#include <gtest/gtest.h>

#include <vector>

#include "boards/mapper.h"
#include "core/machine.h"
#include "support/test_image.h"
#include "boards/counter_harness.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

bool screenB() {
    for (int n = 0; n < 4; ++n)
        if (state.ntOffset[n] != 0x2400) return false;
    return true;
}

class Mmc3Pirate : public BoardFixture {
protected:
    void load(int mapper, int prg16 = 16, int chr8 = 16) {
        loadImageFor(mapper, prg16, chr8);
        if (!HasFatalFailure()) showPicture();
    }
};

}  // namespace

// --- 74 -------------------------------------------------------------------------------------------

TEST_F(Mmc3Pirate, Board74NarrowModeAndWritablePatterns) {
    load(74);
    EXPECT_EQ(state.chrRamWritable, 1);
    poke(0x8000, 0x00);
    poke(0x8001, 0x15);  // 2 KB bank (0x15 / 2) = 10: 1 KB banks 20, 21
    EXPECT_EQ(chrBanks()[0], 20);
    EXPECT_EQ(chrBanks()[1], 21);
    poke(0x8F00, 0x21);  // narrow (bit 5), register 1
    poke(0x8F01, 0x30);
    EXPECT_EQ(chrBanks()[2], 0x30);
    EXPECT_EQ(chrBanks()[3], 3);  // untouched in narrow mode
    poke(0x8000, 0xA0);  // bit 7 set: $1000-$17FF filled whatever chrNarrow holds
    poke(0x8001, 0x40);
    EXPECT_EQ(chrBanks()[4], 0x40);
    EXPECT_EQ(chrBanks()[5], 0x41);
    poke(0x8000, 0x82);
    poke(0x8001, 0x33);  // R2 with bit 7: window 0
    EXPECT_EQ(chrBanks()[0], 0x33);
    EXPECT_EQ(regs.chrReg[2], 4);  // CHR banks are not kept in the registers
    poke(0x8000, 0x46);
    poke(0x8001, 9);
    EXPECT_EQ(prgBanks(), (std::vector<int>{30, 1, 9, 31}));
    poke(0x9000, 0x00);  // not a register
    EXPECT_EQ(regs.command, 0x46);
}

// --- 112 ------------------------------------------------------------------------------------------

TEST_F(Mmc3Pirate, Board112RegisterOrder) {
    load(112);
    poke(0x8000, 0);
    poke(0xA000, 5);  // R6
    poke(0x8000, 1);
    poke(0xA000, 6);  // R7
    poke(0x8000, 2);
    poke(0xA000, 0x13);  // R0, not rounded to even: 1 KB banks 0x13, 0x14
    poke(0x8000, 7);
    poke(0xA000, 0x77);  // R5
    EXPECT_EQ(prgBanks(), (std::vector<int>{5, 6, 30, 31}));
    EXPECT_EQ(chrBanks()[0], 0x13);
    EXPECT_EQ(chrBanks()[1], 0x14);
    EXPECT_EQ(chrBanks()[7], 0x77);
    poke(0x8000, 0xC6);  // mode bits ignored: layouts stay in mode 0
    EXPECT_EQ(prgBanks(), (std::vector<int>{5, 6, 30, 31}));
    EXPECT_EQ(chrBanks()[0], 0x13);
    EXPECT_EQ(hooks.onVisibleLine, nullptr);
}

// --- 114 ------------------------------------------------------------------------------------------

TEST_F(Mmc3Pirate, Board114PermutedIndexesAndOverride) {
    load(114);
    // A written index acts as R0, R3, R1, R5, R6, R7, R2, R4.
    struct Case {
        int index;
        int window;
        int width;
    } cases[] = {{0, 0, 2}, {1, 5, 1}, {2, 2, 2}, {3, 7, 1}, {6, 4, 1}, {7, 6, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        poke(0xA000, static_cast<uint8_t>(c.index));
        poke(0xC000, 0x51);
        EXPECT_EQ(chrBanks()[c.window], c.width == 2 ? 0x50 : 0x51);
    }
    poke(0xA000, 4);  // acts as R6
    poke(0xC000, 9);
    EXPECT_EQ(prgBanks()[0], 9);
    poke(0xA000, 5);  // R7
    poke(0xC000, 10);
    EXPECT_EQ(prgBanks()[1], 10);
    poke(0x8000, 0x80);  // $8000 has no effect
    EXPECT_EQ(regs.command, 5);
    poke(0x8001, 1);
    EXPECT_EQ(state.ntOffset[2], 0x2400);  // horizontal

    // PRG override: 16 KB bank at both halves; MMC3 PRG writes are ignored meanwhile.
    poke(0x6000, 0x83);
    EXPECT_EQ(prgBanks(), (std::vector<int>{6, 7, 6, 7}));
    poke(0x6000, 0xA3);  // bit 5: bit 0 cleared; a second enabling write keeps the saved windows
    EXPECT_EQ(prgBanks(), (std::vector<int>{4, 5, 4, 5}));
    poke(0xA000, 4);
    poke(0xC000, 20);
    EXPECT_EQ(prgBanks(), (std::vector<int>{4, 5, 4, 5}));
    poke(0x6000, 0x00);
    EXPECT_EQ(prgBanks(), (std::vector<int>{9, 10, 30, 31}));
    poke(0xC000, 20);
    EXPECT_EQ(prgBanks()[0], 20);

    // Counter registers take v - 1.
    poke(0xC001, 5);
    EXPECT_EQ(regs.irqLatch, 4);
    EXPECT_EQ(regs.irqCounter, 4);  // disabled: the counter follows the latch
    poke(0xE001, 0);
    poke(0xA001, 3);
    EXPECT_EQ(regs.irqCounter, 2);
    EXPECT_EQ(clockLines(3), (std::vector<int>{3}));
}

TEST_F(Mmc3Pirate, Board114Mapper1InChrMode0MapsAt1400) {
    load(114);
    poke(0xA000, 1);
    poke(0xC000, 0x22);
    EXPECT_EQ(chrBankInWindow(5), 0x22);
}

// --- 115 ------------------------------------------------------------------------------------------

TEST_F(Mmc3Pirate, Board115OuterChrAndOverride) {
    load(115, 16, 64);  // 512 KB of CHR: the outer bit reaches the upper 256 KB
    poke(0x6001, 1);
    poke(0x8000, 2);
    poke(0x8001, 0x05);
    EXPECT_EQ(state.chrOffset[4], 261 * 0x400);
    poke(0x6001, 0);
    poke(0x8001, 0x05);
    EXPECT_EQ(state.chrOffset[4], 5 * 0x400);
    poke(0x6000, 0xA3);  // b = v mod PRG16 whatever bit 5 holds: 0xA3 % 16 = 3
    EXPECT_EQ(prgBanks(), (std::vector<int>{6, 7, 6, 7}));
    poke(0x6000, 0x00);
    EXPECT_EQ(prgBanks(), (std::vector<int>{0, 1, 30, 31}));

    // With 128 KB of CHR the outer bit names banks beyond the image; they wrap back inside.
    load(115, 16, 16);
    poke(0x6001, 1);
    poke(0x8000, 0);
    poke(0x8001, 0x7E);
    EXPECT_TRUE(windowsConsistent());
    EXPECT_EQ(state.chrOffset[0], 0x7E * 0x400);
}

// --- 117 ------------------------------------------------------------------------------------------

TEST_F(Mmc3Pirate, Board117DirectBanksAndCounter) {
    load(117);
    EXPECT_EQ(prgBanks(), (std::vector<int>{0, 1, 30, 31}));
    poke(0x8002, 7);
    poke(0xA005, 0x66);
    EXPECT_EQ(prgBanks()[2], 7);
    EXPECT_EQ(chrBanks()[5], 0x66);
    poke(0xE000, 1);  // irqMode 1 lets $C003 enable
    poke(0xC001, 3);
    poke(0xC003, 0);
    EXPECT_EQ(regs.irqEnabled, 1);
    EXPECT_EQ(clockLines(6), (std::vector<int>{4}));
    EXPECT_EQ(regs.irqCounter, 255);
    EXPECT_EQ(regs.irqEnabled, 0);
    poke(0xE000, 0);
    poke(0xC003, 0);
    EXPECT_EQ(regs.irqEnabled, 0);
    EXPECT_EQ(hooks.onVblankStart, nullptr);
    poke(0xD000, 3);
    EXPECT_TRUE(screenB());
}

// --- 187 ------------------------------------------------------------------------------------------

TEST_F(Mmc3Pirate, Board187DataIgnoredUntilUnlockedAndProtection) {
    load(187, 16, 64);  // more than 32 CHR banks of 8 KB: R0/R1 get +256
    const std::vector<int> before = chrBanks();
    poke(0x8000, 2);
    poke(0x8001, 0x10);
    EXPECT_EQ(chrBanks(), before);  // ignored after reset
    poke(0x8003, 6);
    EXPECT_EQ(prgBanks(), (std::vector<int>{30, 31, 31, 31}));
    poke(0x8001, 0x10);
    EXPECT_EQ(chrBanks()[4], 0x10);
    poke(0x8000, 0);
    poke(0x8001, 0x21);
    EXPECT_EQ(state.chrOffset[0], (0x20 + 256) * 0x400);
    poke(0x8003, 0);
    poke(0x8001, 0x40);
    EXPECT_EQ(state.chrOffset[0], (0x20 + 256) * 0x400);  // locked again
    poke(0x5000, 0);
    poke(0x8001, 0x40);
    EXPECT_EQ(state.chrOffset[0], (0x40 + 256) * 0x400);
    poke(0x5001, 0);  // with $5000 = 0: PRG $38000-$3FFFF at $8000
    EXPECT_EQ(prgBanks(), (std::vector<int>{28, 29, 30, 31}));
    poke(0x5000, 0xE0);
    EXPECT_EQ(prgBanks(), (std::vector<int>{0, 1, 2, 3}));

    // Protection: $5080 picks the value read back at $5000; other $5xxx reads go through.
    EXPECT_EQ(peek(0x5000), 0);
    poke(0x5080, 1);
    EXPECT_EQ(peek(0x5000), 0x83);
    poke(0x5080, 2);
    EXPECT_EQ(peek(0x5000), 0x42);
    poke(0x5080, 9);
    EXPECT_EQ(peek(0x5000), 0x42);
    poke(0x5080, 3);
    EXPECT_EQ(peek(0x5000), 0);
    mem.cpu[0x5123] = 0x77;
    EXPECT_EQ(peek(0x5123), 0x77);
}

TEST_F(Mmc3Pirate, Board187FixedOffsetsStayInsideSmallImages) {
    load(187, 4, 1);  // 64 KB PRG: $38000 and $3E000 lie beyond it
    for (uint8_t v : {0x06, 0x28, 0x2A}) {
        poke(0x8003, v);
        EXPECT_TRUE(windowsConsistent());
    }
    poke(0x5000, 0xEE);
    EXPECT_TRUE(windowsConsistent());
    poke(0x5000, 0);
    poke(0x5001, 0);
    EXPECT_TRUE(windowsConsistent());
    EXPECT_EQ(prgBanks(), (std::vector<int>{4, 5, 6, 7}));  // $38000 reduced modulo 64 KB
}

// --- 248 ------------------------------------------------------------------------------------------

TEST_F(Mmc3Pirate, Board248PresetAndCounterRegisters) {
    load(248);
    EXPECT_EQ(prgBanks(), (std::vector<int>{30, 31, 30, 31}));
    poke(0x6000, 0x8E);
    EXPECT_EQ(prgBanks(), (std::vector<int>{28, 29, 30, 31}));
    poke(0x6000, 0x00);
    EXPECT_EQ(prgBanks(), (std::vector<int>{0, 1, 30, 31}));
    poke(0x8F00, 0xC1);  // no modes: register 1 at $0800 whatever the mode bits say
    poke(0x8F01, 0x0B);
    EXPECT_EQ(chrBanks()[2], 0x0A);
    EXPECT_EQ(chrBanks()[3], 0x0B);
    poke(0x8000, 0x46);
    poke(0x8001, 3);
    EXPECT_EQ(prgBanks(), (std::vector<int>{3, 1, 30, 31}));

    poke(0xC000, 5);
    poke(0xC001, 8);
    poke(0xE003, 0);
    EXPECT_EQ(regs.irqEnabled, 1);
    poke(0xE000, 0);  // $E000 and $E001 leave the counter alone
    poke(0xE001, 0);
    EXPECT_EQ(regs.irqEnabled, 1);
    EXPECT_EQ(regs.irqCounter, 5);
    poke(0xE002, 0);
    EXPECT_EQ(regs.irqEnabled, 0);
    EXPECT_EQ(regs.irqCounter, 8);
    poke(0xA000, 0x40);
    EXPECT_TRUE(screenB());
}

// --- 249 ------------------------------------------------------------------------------------------

TEST_F(Mmc3Pirate, Board249PermutedBankBits) {
    load(249, 16, 32);  // 256 1 KB banks: every permuted CHR number is inside
    poke(0x8000, 2);
    poke(0x8001, 0x21);
    EXPECT_EQ(chrBanks()[4], 0x21);
    poke(0x5000, 2);
    // 0x21 = bits 5 and 0: new bits 7 (old 5) and 0 (old 0) -> 0x81.
    poke(0x8001, 0x21);
    EXPECT_EQ(state.chrOffset[4], 0x81 * 0x400);
    // 0x04 = old bit 2 -> new bit 5.
    poke(0x8001, 0x04);
    EXPECT_EQ(state.chrOffset[4], 0x20 * 0x400);
    poke(0x8000, 6);
    // p = 0x03: old bits 0, 1 -> new bits 0 and 3: 0x09.
    poke(0x8001, 0x03);
    EXPECT_EQ(prgBanks()[0], 9);
    // old bit 2 -> new bit 4: 0x04 -> 0x10.
    poke(0x8001, 0x04);
    EXPECT_EQ(prgBanks()[0], 16);
    poke(0x5000, 3);
    poke(0x8001, 0x04);
    EXPECT_EQ(prgBanks()[0], 4);

    // A permutation beyond a small image is reduced back inside it.
    load(249, 2, 1);
    poke(0x5000, 2);
    for (int v = 0; v < 256; ++v)
        for (int r : {0, 2, 6, 7}) {
            poke(0x8000, static_cast<uint8_t>(r));
            poke(0x8001, static_cast<uint8_t>(v));
            ASSERT_TRUE(windowsConsistent());
        }
}

// --- 250 ------------------------------------------------------------------------------------------

TEST_F(Mmc3Pirate, Board250AddressLines) {
    load(250);
    poke(0x8003, 0x99);  // any value: command 3
    EXPECT_EQ(regs.command, 3);
    poke(0x8C05, 0x00);  // data = low address byte
    EXPECT_EQ(chrBankInWindow(5), 5);
    poke(0x8000, 0);
    poke(0x8D13, 0);  // 2 KB bank (0x13 mod 128) / 2 = 9: 1 KB banks 18, 19
    EXPECT_EQ(chrBanks()[0], 18);
    EXPECT_EQ(chrBanks()[1], 19);
    poke(0x8007, 0);
    poke(0x8E0C, 0);
    EXPECT_EQ(prgBanks()[1], 12);
    poke(0xC0AB, 0);
    poke(0xCC10, 0);
    EXPECT_EQ(regs.irqCounter, 0xAB);
    EXPECT_EQ(regs.irqLatch, 0x10);
    poke(0xE001, 0);
    EXPECT_EQ(regs.irqEnabled, 1);
    poke(0xE000, 0);
    EXPECT_EQ(regs.irqEnabled, 0);
    EXPECT_EQ(regs.irqCounter, 0xAB);  // no reload
    poke(0xA123, 0x40);
    EXPECT_TRUE(screenB());
}

// --- 251 ------------------------------------------------------------------------------------------

class Multicart251 : public Mmc3Pirate {
protected:
    void sequence(std::initializer_list<uint8_t> values) {
        for (uint8_t v : values) poke(0x6000, v);
    }
};

TEST_F(Multicart251, BlockSequences) {
    load(251, 32, 256);  // 512 KB PRG, the 2 MB CHR the loader expects
    EXPECT_EQ(prgBanks(), (std::vector<int>{0, 1, 62, 63}));
    sequence({0x00, 0x10, 0x1F, 0xF0});
    EXPECT_EQ(prgBanks(), (std::vector<int>{16, 16, 30, 31}));  // $8000 and $A000 the same 8 KB
    // In block 1, CHR banks are offset by 256 KB x 2.
    poke(0x8000, 2);
    poke(0x8001, 5);
    EXPECT_EQ(state.chrOffset[4], (2 * 256 + 5) * 0x400);
    // PRG inside the block: 16 x 1 + (p mod 16), and p mod 16 = 11 in block 1 is bank 18.
    poke(0x8000, 6);
    poke(0x8001, 0x03);
    EXPECT_EQ(prgBanks()[0], 19);
    poke(0x8001, 0x0B);
    EXPECT_EQ(prgBanks()[0], 18);
    poke(0x8000, 0x47);  // bit 6 plays no part: R7 still at $A000
    poke(0x8001, 0x02);
    EXPECT_EQ(prgBanks()[1], 18);

    sequence({0x00, 0x00, 0x0F, 0xF0});  // block 0
    EXPECT_EQ(prgBanks()[2], 62);
    EXPECT_EQ(prgBanks()[3], 63);
    poke(0x8000, 6);
    poke(0x8001, 0x0D);
    EXPECT_EQ(prgBanks()[0], 8);  // p mod 16 = 13 in block 0
    sequence({0x02});  // one write of 2 in block 0: $1C000/$1E000 at $C000/$E000
    EXPECT_EQ(prgBanks()[2], 14);
    EXPECT_EQ(prgBanks()[3], 15);

    sequence({0x88, 0x30, 0x3F, 0xB0});
    EXPECT_EQ(prgBanks()[0], 48);
    poke(0x8000, 0x82);  // bit 7: R2 at $0000, CHR block 1
    poke(0x8001, 7);
    EXPECT_EQ(state.chrOffset[0], (256 + 7) * 0x400);

    sequence({0x00, 0x40, 0x4F, 0xF0});  // block 4: $C000 writes depend on the line
    state.scanline = 100;
    poke(0xC000, 50);
    EXPECT_EQ(regs.irqCounter, 1);
    state.scanline = 245;
    poke(0xC000, 50);
    EXPECT_EQ(regs.irqCounter, 39);
    sequence({0x01, 0x02, 0x03, 0x04});  // unknown: nothing changes
    EXPECT_EQ(regs.irqCounter, 39);
}

TEST_F(Multicart251, BlocksBeyondASmallImageStayInside) {
    load(251, 2, 256);  // 32 KB PRG: every block offset lies beyond it
    for (int k = 0; k <= 7; ++k) {
        sequence({0x00, static_cast<uint8_t>(k * 0x10), static_cast<uint8_t>(k * 0x10 + 0x0F), 0xF0});
        for (int r = 0; r < 8; ++r) {
            poke(0x8000, static_cast<uint8_t>(r | 0x80));
            poke(0x8001, 0xFF);
        }
        ASSERT_TRUE(windowsConsistent()) << k;
    }
    sequence({0x88, 0x30, 0x3F, 0xB0});
    EXPECT_TRUE(windowsConsistent());
}

// --- 254 ------------------------------------------------------------------------------------------

TEST_F(Mmc3Pirate, Board254ReadLock) {
    load(254);
    mem.cpu[0x6123] = 0x5A;
    EXPECT_EQ(peek(0x6123), 0x5A);
    poke(0xA001, 0x80);  // first $80: locked
    EXPECT_EQ(peek(0x6123), 0);
    EXPECT_EQ(peek(0x6FFF), 0);
    mem.cpu[0x7000] = 0x33;
    EXPECT_EQ(peek(0x7000), 0x33);  // $7000-$7FFF is not locked
    poke(0xA001, 0x80);  // second: unlocked
    EXPECT_EQ(peek(0x6123), 0x5A);
    poke(0xA001, 0x00);
    EXPECT_EQ(peek(0x6123), 0);
    poke(0xA001, 0x80);
    EXPECT_EQ(peek(0x6123), 0x5A);
    poke(0xA001, 0x81);  // other values: nothing
    EXPECT_EQ(peek(0x6123), 0x5A);
}

// --- 257 ------------------------------------------------------------------------------------------

TEST_F(Mmc3Pirate, Board257OverrideAndProtection) {
    load(257);
    poke(0x8000, 6);
    poke(0x8001, 4);
    poke(0x870F, 7);  // the second command address
    poke(0x870D, 5);
    EXPECT_EQ(prgBanks(), (std::vector<int>{4, 5, 30, 31}));
    poke(0x8003, 0x26);
    EXPECT_EQ(prgBanks(), (std::vector<int>{31, 31, 31, 30}));
    poke(0x8000, 6);  // ignored while the override is on
    poke(0x8001, 9);  // other data writes change nothing
    EXPECT_EQ(prgBanks(), (std::vector<int>{31, 31, 31, 30}));
    poke(0x8001, 0x2A);  // ...except $2A: PRG ROM $2A000 at $E000
    EXPECT_EQ(prgBanks()[3], 0x15);
    poke(0x8003, 0x00);
    EXPECT_EQ(prgBanks(), (std::vector<int>{4, 5, 30, 31}));
    EXPECT_EQ(regs.command, 7);

    poke(0x5080, 5);
    EXPECT_EQ(peek(0x5000), 0x93);
    EXPECT_EQ(peek(0x5FFF), 0x93);  // the counter stays at 1
    for (uint8_t v = 0; v < 4; ++v) {
        poke(0x5080, v);
        EXPECT_EQ(peek(0x5800), (std::vector<int>{0x53, 0x93, 0x52, 0x10})[v]);
    }
}

TEST_F(Mmc3Pirate, Board257OverrideInASmallImage) {
    load(257, 1, 1);  // 16 KB: $2A000 lies beyond it
    poke(0x8003, 0x26);
    poke(0x8001, 0x2A);
    EXPECT_TRUE(windowsConsistent());
    poke(0x8003, 0x01);
    EXPECT_TRUE(windowsConsistent());
    EXPECT_EQ(prgBanks(), (std::vector<int>{0, 1, 0, 1}));
}

// --- 258 ------------------------------------------------------------------------------------------

TEST_F(Mmc3Pirate, Board258ThirtyTwoKbPrg) {
    load(258);
    EXPECT_EQ(prgBanks(), (std::vector<int>{28, 29, 30, 31}));
    poke(0x6102, 0);
    EXPECT_EQ(prgBanks(), (std::vector<int>{8, 9, 10, 11}));
    poke(0x8000, 6);
    poke(0x8001, 0x04);  // (v >> 2) & 3 = 1
    EXPECT_EQ(prgBanks(), (std::vector<int>{4, 5, 6, 7}));
    poke(0x8000, 0x83);  // CHR always in mode 0
    poke(0x8001, 0x44);
    EXPECT_EQ(chrBanks()[5], 0x44);
    mem.cpu[0x6005] = 0;
    poke(0x6005, 0x12);  // outside $6100-$61FF: cartridge RAM
    EXPECT_EQ(mem.cpu[0x6005], 0x12);
}
