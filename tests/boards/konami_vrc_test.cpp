// Konami VRC2b/VRC4 (21, 23, 25), VRC6 (24, 26), VRC7 (85) and VRC3 (73).
#include <gtest/gtest.h>

#include <vector>

#include "boards/mapper.h"
#include "core/machine.h"
#include "support/test_image.h"
#include "boards/counter_harness.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

class KonamiVrc : public BoardFixture {
protected:
    void load(int mapper, int prg16 = 16, int chr8 = 32) {
        loadImageFor(mapper, prg16, chr8);
    }
};

struct Vrc4Addresses {
    int mapper;
    std::vector<uint16_t> prg0, prg1;
    std::vector<uint16_t> lowA, highA, lowB, highB;  // CHR nibbles of windows 0 and 1
    uint16_t irqLow;
    std::vector<uint16_t> irqHigh, control, ack;
};

const Vrc4Addresses kVrc4[] = {
    {21, {0x8000}, {0xA000}, {0xB000}, {0xB002, 0xB040}, {0xB004, 0xB080}, {0xB006, 0xB0C0},
     0xF000, {0xF002, 0xF040}, {0xF004, 0xF080}, {0xF006, 0xF0C0}},
    {23, {0x8000, 0x8FFF}, {0xA000, 0xAFFF}, {0xB000}, {0xB001, 0xB004}, {0xB002, 0xB008}, {0xB003, 0xB00C},
     0xF000, {0xF004}, {0xF008}, {0xF00C}},
    {25, {0x8000, 0x8FFF}, {0xA000, 0xAFFF}, {0xB000}, {0xB002, 0xB008}, {0xB001, 0xB004}, {0xB003, 0xB00C},
     0xF000, {0xF002, 0xF008}, {0xF001, 0xF004}, {0xF003, 0xF00C}},
};

}  // namespace

TEST_F(KonamiVrc, Vrc4AddressTables) {
    for (const Vrc4Addresses& t : kVrc4) {
        SCOPED_TRACE(t.mapper);
        load(t.mapper);
        EXPECT_EQ(prgBanks(), (std::vector<int>{0, 1, 30, 31}));
        for (uint16_t a : t.prg0) {
            poke(a, 0x25);  // reduced modulo 32 8 KB banks
            EXPECT_EQ(prgBankInWindow(4), 5);
            poke(a, 0);
        }
        for (uint16_t a : t.prg1) {
            poke(a, 7);
            EXPECT_EQ(prgBankInWindow(5), 7);
            poke(a, 0);
        }
        // Every pair of pattern windows, through every alias of each nibble register.
        for (int page = 0; page < 4; ++page) {
            const uint16_t base = static_cast<uint16_t>(0x1000 * page);
            for (uint16_t lo : t.lowA)
                for (uint16_t hi : t.highA) {
                    poke(static_cast<uint16_t>(lo + base), 0xF5);  // only the low nibble counts
                    poke(static_cast<uint16_t>(hi + base), 0x13);
                    EXPECT_EQ(chrBankInWindow(page * 2), 0x35) << std::hex << lo << " " << hi;
                }
            for (uint16_t lo : t.lowB)
                for (uint16_t hi : t.highB) {
                    poke(static_cast<uint16_t>(lo + base), 0x0A);
                    poke(static_cast<uint16_t>(hi + base), 0x0C);
                    EXPECT_EQ(chrBankInWindow(page * 2 + 1), 0xCA) << std::hex << lo << " " << hi;
                }
        }
        // Latch from a low nibble and a whole high byte times 16; control and acknowledge.
        for (uint16_t hi : t.irqHigh)
            for (uint16_t ctl : t.control)
                for (uint16_t ack : t.ack) {
                    poke(t.irqLow, 0xFC);  // low nibble C
                    poke(hi, 0x0F);        // latch $FC
                    poke(ctl, 0x03);       // enable, re-enable on acknowledge; counter = latch
                    EXPECT_EQ(regs.irqCounter, 0xFC);
                    EXPECT_EQ(lineEnds(4), std::vector<int>{4});
                    regs.irqEnabled = 0;
                    poke(ack, 0);
                    EXPECT_EQ(regs.irqEnabled, 1);
                }
        // Addresses that are not registers.
        const Windows before = snapshot();
        for (uint16_t a : {0x8001, 0x9001, 0xA001, 0xB00F, 0xF00F, 0xB100})
            if (!(t.mapper == 23 && a == 0xB00F)) poke(a, 0x1F);
        for (int w = 4; w < 8; ++w) EXPECT_EQ(cpuMap.window[w], before.cpu[w]);
    }
}

TEST_F(KonamiVrc, MirroringAndMapper23Override) {
    load(21);
    struct Case {
        uint8_t v;
        int32_t nt0, nt1, nt2;
    } cases[] = {{0, 0x2000, 0x2400, 0x2000}, {1, 0x2000, 0x2000, 0x2400}, {2, 0x2000, 0x2000, 0x2000},
                 {3, 0x2400, 0x2400, 0x2400}};
    for (const Case& c : cases) {
        poke(0x9000, c.v);
        EXPECT_EQ(state.ntOffset[0], c.nt0);
        EXPECT_EQ(state.ntOffset[1], c.nt1);
        EXPECT_EQ(state.ntOffset[2], c.nt2);
    }
    load(23);
    poke(0x9000, 0xFF);  // horizontal, not screen B
    EXPECT_EQ(state.ntOffset[1], 0x2000);
    EXPECT_EQ(state.ntOffset[2], 0x2400);
    poke(0x9000, 0x03);
    EXPECT_EQ(state.ntOffset[0], 0x2400);
}

TEST_F(KonamiVrc, Mapper25PrgMode) {
    load(25);
    poke(0x8000, 4);
    EXPECT_EQ(prgBanks(), (std::vector<int>{4, 1, 30, 31}));
    poke(0x9004, 2);  // the $8000 and $C000 windows trade places
    EXPECT_EQ(prgBanks(), (std::vector<int>{30, 1, 4, 31}));
    poke(0x8000, 9);  // now drives $C000
    EXPECT_EQ(prgBanks(), (std::vector<int>{30, 1, 9, 31}));
    poke(0x9004, 2);  // same mode again: nothing moves
    EXPECT_EQ(prgBanks(), (std::vector<int>{30, 1, 9, 31}));
    poke(0x9004, 0);  // back: $8000 holds the switchable bank, $C000 the fixed one
    EXPECT_EQ(prgBanks(), (std::vector<int>{9, 1, 30, 31}));
}

TEST_F(KonamiVrc, KonamiCounterModes) {
    // Mode 0: one IRQ, then disabled until the acknowledge re-arms with mode 1 or a control write.
    load(21);
    poke(0xF000, 0x00);
    poke(0xF002, 0x0F);  // latch $F0: 16 lines to 256
    poke(0xF004, 0x02);
    EXPECT_EQ(lineEnds(40), std::vector<int>{16});
    EXPECT_EQ(regs.irqEnabled, 0);
    poke(0xF006, 0);  // mode 0: acknowledge leaves it off
    EXPECT_TRUE(lineEnds(40).empty());
    poke(0xF004, 0x00);  // control without bit 1: off, counter not reloaded
    EXPECT_TRUE(lineEnds(300).empty());

    // Mapper 25 keeps firing every (256 - latch) lines once enabled.
    load(25);
    poke(0xF000, 0x06);
    poke(0xF002, 0x0F);  // latch $F6: 10 lines
    poke(0xF001, 0x02);
    EXPECT_EQ(lineEnds(35), (std::vector<int>{10, 20, 30}));

    // The others stop after the IRQ unless mode 1 asked for more.
    load(23);
    poke(0xF000, 0x06);
    poke(0xF004, 0x0F);
    poke(0xF008, 0x02);
    EXPECT_EQ(lineEnds(35), (std::vector<int>{10}));
    poke(0xF008, 0x03);  // mode 1: re-enabled after each IRQ, so it goes on firing
    EXPECT_EQ(lineEnds(35), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(regs.irqEnabled, 1);
    EXPECT_EQ(lineEnds(10), (std::vector<int>{5}));
}

TEST_F(KonamiVrc, Vrc6RegistersAndAcknowledge) {
    for (int mapper : {24, 26}) {
        SCOPED_TRACE(mapper);
        load(mapper);
        EXPECT_EQ(state.cyclesPerLine, mapper == 24 ? 118 : 114);
        const auto reg = [&](uint16_t a) {
            // Mapper 26 has A0 and A1 exchanged.
            if (mapper == 26) a = static_cast<uint16_t>((a & ~3) | ((a & 1) << 1) | ((a >> 1) & 1));
            return a;
        };
        poke(0x8123, 3);  // anything below $9000 is the 16 KB register
        EXPECT_EQ(prgBanks(), (std::vector<int>{6, 7, 30, 31}));
        poke(0xC000, 0x25);
        EXPECT_EQ(prgBankInWindow(6), 5);
        for (int k = 0; k < 4; ++k) {
            poke(reg(static_cast<uint16_t>(0xD000 + k)), static_cast<uint8_t>(0x10 + k));
            poke(reg(static_cast<uint16_t>(0xE000 + k)), static_cast<uint8_t>(0x20 + k));
        }
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(chrBankInWindow(k), 0x10 + k);
            EXPECT_EQ(chrBankInWindow(4 + k), 0x20 + k);
        }
        poke(reg(0xB003), 0x28);
        EXPECT_EQ(state.ntOffset[3], 0x2000);
        poke(reg(0xB003), 0x08);
        EXPECT_EQ(state.ntOffset[0], 0x2400);
        poke(reg(0xB003), 0x24);
        EXPECT_EQ(state.ntOffset[1], 0x2000);
        EXPECT_EQ(state.ntOffset[2], 0x2400);
        poke(reg(0xB003), 0x04);  // not a listed value: nothing
        EXPECT_EQ(state.ntOffset[2], 0x2400);

        poke(reg(0xF000), 0xFD);
        poke(reg(0xF001), 0x03);
        EXPECT_EQ(lineEnds(5), std::vector<int>{3});
        regs.irqEnabled = 0;
        poke(reg(0xF002), 0);  // value 0: only mapper 26 acknowledges
        EXPECT_EQ(regs.irqEnabled, mapper == 26 ? 1 : 0);
        poke(reg(0xF002), 1);
        EXPECT_EQ(regs.irqEnabled, 1);
    }
    // Without CHR ROM the CHR registers are ignored.
    load(24, 16, 0);
    poke(0xD001, 5);
    EXPECT_EQ(state.chrOffset[1], 0x400);
}

TEST_F(KonamiVrc, Vrc7) {
    load(85);
    poke(0x8000, 3);
    poke(0x8010, 4);
    poke(0x9000, 5);
    EXPECT_EQ(prgBanks(), (std::vector<int>{3, 4, 5, 31}));
    poke(0x8008, 6);
    EXPECT_EQ(prgBankInWindow(5), 6);
    const uint16_t chrAddr[8] = {0xA000, 0xA008, 0xB000, 0xB010, 0xC000, 0xC008, 0xD000, 0xD010};
    for (int k = 0; k < 8; ++k) poke(chrAddr[k], static_cast<uint8_t>(0x40 + k));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(chrBankInWindow(k), 0x40 + k);
    poke(0xE010, 0xFE);
    poke(0xF000, 0x02);
    EXPECT_EQ(lineEnds(3), std::vector<int>{2});
    poke(0xE000, 2);
    EXPECT_EQ(state.ntOffset[3], 0x2000);

    load(85, 16, 0);  // pattern RAM pages instead
    poke(0xB010, 0x0D);
    EXPECT_EQ(state.chrFromRom[3], 0);
    EXPECT_EQ(state.chrOffset[3], 5 * 0x400);
}

TEST_F(KonamiVrc, Vrc3CountsVisibleLines) {
    load(73, 8, 0);
    EXPECT_EQ(state.chrRamWritable, 1);
    poke(0xF123, 2);
    EXPECT_EQ(prgBanks(), (std::vector<int>{4, 5, 14, 15}));
    poke(0xD000, 3);  // 3 + 32 lines, disabled
    EXPECT_EQ(regs.irqCounter, 35);
    EXPECT_EQ(regs.irqEnabled, 0);
    poke(0xC000, 0);
    EXPECT_EQ(hooks.onLineEnd, nullptr);
    hidePicture();  // the VRC3 counts whatever the picture does
    std::vector<int> fired;
    for (int i = 1; i <= 40; ++i)
        if (visibleLine(i % 240)) fired.push_back(i);
    EXPECT_EQ(fired, std::vector<int>{36});
    EXPECT_EQ(regs.irqEnabled, 0);
    poke(0xC001, 0);  // exact addresses only
    EXPECT_EQ(regs.irqEnabled, 0);
}
