// The Bandai FCG board (mapper 16): registers, the cycle counter, the serial EEPROM pattern
// matcher in its three protocol variants, and the barcode reader's reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "boards/bandai_fcg.h"
#include "boards/board_battery.h"
#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "support/test_image.h"
#include "tools/barcode_signal.h"
#include "boards/counter_harness.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

class BandaiFcg : public ::testing::Test {
protected:
    void SetUp() override {
        EepromVariant = 0;
        std::memset(eepromImage, 0, sizeof eepromImage);
        BarcodeLength = 0;
    }
    void load(int prg16 = 16, int chr8 = 32) {
        ImageSpec s;
        s.mapper = 16;
        s.prg16 = prg16;
        s.chr8 = chr8;
        // Mapper 16 always has a battery-backed EEPROM, so the last test's unload left a battery
        // file that this load's reset would read back.
        std::remove((tempDir() + "test.sav").c_str());
        ASSERT_TRUE(loadTestImage(s));
    }
    void TearDown() override {
        unloadTestImage();
        EepromVariant = 0;
        BarcodeLength = 0;
    }

    // The port through the board's register $D.
    void port(std::initializer_list<uint8_t> values) {
        for (uint8_t v : values) poke(0x800D, v);
    }
    void start() { port({0x00, 0x40, 0x60, 0x20, 0x00}); }
    void stop() { port({0x00, 0x20, 0x60, 0x40, 0x00}); }
    void one() { port({0x00, 0x40, 0x60, 0x40, 0x00}); }
    void zero() { port({0x00, 0x20, 0x00}); }
    void bitsMsbFirst(uint8_t byte) {
        for (int b = 7; b >= 0; --b) ((byte >> b) & 1) ? one() : zero();
    }
    void bitsLsbFirst(uint8_t byte) {
        for (int b = 0; b < 8; ++b) ((byte >> b) & 1) ? one() : zero();
    }
    // One read of $6000-$7FFF: the EEPROM data line in bit 4 (or a barcode sample in bit 3).
    int readLine() { return peek(0x6000); }
    // n reads of the data line as bits, first read first.
    std::vector<int> readBits(int n) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) out.push_back(readLine() >> 4);
        return out;
    }
};

std::vector<int> bitsOf(uint8_t v, bool msbFirst) {
    std::vector<int> out;
    for (int i = 0; i < 8; ++i) out.push_back((v >> (msbFirst ? 7 - i : i)) & 1);
    return out;
}

}  // namespace

TEST_F(BandaiFcg, Registers) {
    load();
    EXPECT_EQ(prgBankInWindow(4), 0);
    EXPECT_EQ(prgBankInWindow(6), 30);
    for (int r = 0; r < 8; ++r) poke(static_cast<uint16_t>(0x6000 + r), static_cast<uint8_t>(0x80 + r));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(chrBankInWindow(k), 0x80 + k);
    poke(0xFFF8, 0x13);  // register 8 on any page: 16 KB bank 0x13 mod 16 = 3
    EXPECT_EQ(prgBankInWindow(4), 6);
    EXPECT_EQ(prgBankInWindow(5), 7);
    poke(0x7FF9, 2);
    EXPECT_EQ(state.ntOffset[3], 0x2000);
    poke(0x8009, 1);
    EXPECT_EQ(state.ntOffset[1], 0x2000);
    EXPECT_EQ(state.ntOffset[2], 0x2400);
}

TEST_F(BandaiFcg, CounterInCpuCyclesStepsByLines) {
    load();
    // 114 x 5 + 50 cycles: 5 lines, then the IRQ on the sixth step (the count reached 0).
    const int cycles = 114 * 5 + 50;
    poke(0x800B, static_cast<uint8_t>(cycles & 0xFF));
    poke(0x800C, static_cast<uint8_t>(cycles >> 8));
    poke(0x800A, 1);
    EXPECT_EQ(regs.irqCounter, 5);
    EXPECT_EQ(lineEnds(10), std::vector<int>{6});
    EXPECT_EQ(regs.irqEnabled, 0);
    EXPECT_EQ(regs.irqCounter, 0x30000);

    // A count below 114 cycles fires on the next line.
    poke(0x800C, 0);
    poke(0x800B, 100);
    poke(0x800A, 1);
    EXPECT_EQ(lineEnds(3), std::vector<int>{1});
    // Disabled: nothing.
    poke(0x800A, 0);
    EXPECT_TRUE(lineEnds(10).empty());
}

TEST_F(BandaiFcg, LargeImageOuterBankAndRam) {
    load(32, 0);  // 512 KB
    EXPECT_EQ(prgBankInWindow(6), 30);  // last 16 KB of the lower 256 KB
    poke(0x8000, 1);                    // outer: the upper 256 KB
    EXPECT_EQ(prgBankInWindow(4), 32);
    EXPECT_EQ(prgBankInWindow(6), 62);
    poke(0x8008, 2);
    EXPECT_EQ(prgBankInWindow(4), 36);
    // $6000-$7FFF is plain cartridge RAM; register writes there go nowhere.
    poke(0x6008, 0x55);
    EXPECT_EQ(mem.cpu[0x6008], 0x55);
    EXPECT_EQ(peek(0x6008), 0x55);
    EXPECT_EQ(prgBankInWindow(4), 36);
    // The counter loads from the latch on enable.
    poke(0x800B, 0xC8);
    poke(0x800C, 0x00);  // 200 cycles: latch 1
    EXPECT_EQ(regs.irqCounter, 0);
    poke(0x800A, 1);
    EXPECT_EQ(regs.irqCounter, 1);
}

// The rules of the matcher, one written sequence each (variant 0 unless noted).
TEST_F(BandaiFcg, EepromPatternRules) {
    load();
    struct Case {
        const char* rule;
        int variant;
        std::vector<uint8_t> values;
        std::vector<uint8_t> window;
        int pos;
        int bitCount;
    } cases[] = {
        {"START", 0, {0x00, 0x40, 0x60, 0x20, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
        {"STOP", 0, {0x00, 0x20, 0x60, 0x40, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
        {"ONE", 0, {0x00, 0x40, 0x60, 0x40, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 1},
        {"STOP-READ", 0, {0x00, 0x20, 0x60, 0x40, 0xC0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
        {"ACK-CLOCK", 0, {0x00, 0x20, 0xA0, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
        {"ZERO", 0, {0x00, 0x20, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 1},
        {"DROP-TWO", 0, {0x60, 0xE0, 0x33}, {0x33, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 0},
        {"DROP-ONE", 0, {0x40}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
        {"no rule", 0, {0x00, 0x20, 0xA0}, {0x00, 0x20, 0xA0, 0xFF, 0xFF}, 3, 0},
        {"READ-CLOCK", 1, {0x00, 0x20, 0xA0}, {0x00, 0x20, 0xA0, 0xFF, 0xFF}, 3, 0},
        {"$80 rewinds", 0, {0x00, 0x20, 0x80, 0x60}, {0x60, 0x20, 0xFF, 0xFF, 0xFF}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        EepromVariant = static_cast<uint8_t>(c.variant);
        eepromResetPort();
        for (uint8_t v : c.values) eepromWritePort(v);
        EXPECT_EQ(std::vector<uint8_t>(eepromPort.window, eepromPort.window + 5), c.window);
        EXPECT_EQ(eepromPort.windowPos, c.pos);
        EXPECT_EQ(eepromPort.bitCount, c.bitCount);
    }
    // READ-CLOCK clears readBit in variant 1.
    EepromVariant = 1;
    eepromResetPort();
    eepromPort.readBit = 5;
    for (uint8_t v : {0x00, 0x20, 0xA0}) eepromWritePort(v);
    EXPECT_EQ(eepromPort.readBit, 0);
    // ACK-CLOCK keeps old entry 4 as the new entry 0.
    EepromVariant = 0;
    eepromResetPort();
    for (uint8_t v : {0x11, 0x22, 0x33, 0x44, 0x55}) eepromWritePort(v);  // fills 0-4, position back to 0
    for (uint8_t v : {0x00, 0x20, 0xA0, 0x00}) eepromWritePort(v);        // entry 4 still $55
    EXPECT_EQ(eepromPort.window[0], 0x55);
    EXPECT_EQ(eepromPort.window[1], 0xFF);
}

TEST_F(BandaiFcg, EepromVariant0WriteAndRandomRead) {
    load();
    EepromVariant = 0;
    eepromResetPort();
    start();
    bitsMsbFirst(0xA0);  // control byte: write
    bitsMsbFirst(0x12);  // address
    bitsMsbFirst(0x5A);  // data: stored at the 24th bit
    stop();
    EXPECT_EQ(eepromImage[0x12], 0x5A);

    start();
    bitsMsbFirst(0xA1);  // control byte with the read bit
    bitsMsbFirst(0x12);  // sets the read address at the 16th bit
    // Nine reads a byte: a 0, then bits 7 to 0; the address then advances.
    eepromImage[0x13] = 0xC3;
    std::vector<int> expect{0};
    for (int b : bitsOf(0x5A, true)) expect.push_back(b);
    expect.push_back(0);
    for (int b : bitsOf(0xC3, true)) expect.push_back(b);
    EXPECT_EQ(readBits(18), expect);
}

TEST_F(BandaiFcg, EepromVariant1WriteAndRead) {
    load();
    EepromVariant = 1;
    eepromResetPort();
    start();
    bitsLsbFirst(0x12);  // address, direction bit 7 clear
    bitsLsbFirst(0xA5);  // data
    stop();
    EXPECT_EQ(eepromImage[0x12], 0xA5);

    start();
    bitsLsbFirst(0x92);  // read from $12
    std::vector<int> expect{0};
    for (int b : bitsOf(0xA5, false)) expect.push_back(b);
    expect.push_back(0);  // the address does not advance: the same byte again
    for (int b : bitsOf(0xA5, false)) expect.push_back(b);
    EXPECT_EQ(readBits(18), expect);
}

TEST_F(BandaiFcg, EepromVariant2PageWriteAndRead) {
    load();
    EepromVariant = 2;
    eepromResetPort();
    stop();  // clears the shift byte
    start();
    bitsLsbFirst(0x10);
    bitsLsbFirst(0x5A);  // $10
    bitsLsbFirst(0x3C);  // $11: the address advances
    stop();
    EXPECT_EQ(eepromImage[0x10], 0x5A);
    EXPECT_EQ(eepromImage[0x11], 0x3C);

    // No read before a read address: 0 and nothing moves.
    stop();
    EXPECT_EQ(readBits(3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(eepromPort.readBit, 0);
    start();
    bitsLsbFirst(0x90);  // direction bit: control $80, address $10
    std::vector<int> expect{0};
    for (int b : bitsOf(0x5A, false)) expect.push_back(b);
    expect.push_back(0);  // past bit 8: zeros, no wrap
    EXPECT_EQ(readBits(10), expect);
}

TEST_F(BandaiFcg, BarcodeSamplesComeFirstFromTheLastOne) {
    load();
    BarcodeSignal[0] = 1;
    BarcodeSignal[1] = 0;
    BarcodeSignal[2] = 1;
    BarcodeSignal[3] = 0;
    BarcodeLength = 4;
    EXPECT_EQ(readLine(), 0);  // sample 3
    EXPECT_EQ(readLine(), 8);  // sample 2
    EXPECT_EQ(readLine(), 0);
    EXPECT_EQ(readLine(), 8);  // sample 0
    EXPECT_EQ(BarcodeLength, 0);
    // Then the EEPROM line again (variant 0, no read command: 0).
    EXPECT_EQ(readLine(), 0);
    EXPECT_EQ(eepromPort.readBit, 1);

    ASSERT_TRUE(writeBarcodeSignal("1234567"));
    const int length = BarcodeLength;
    int spaces = 0;
    for (int i = 0; i < length; ++i) spaces += readLine() == 8;
    int expected = 0;
    for (int i = 0; i < length; ++i) expected += BarcodeSignal[i];
    EXPECT_EQ(spaces, expected);
    EXPECT_EQ(BarcodeLength, 0);
}

TEST_F(BandaiFcg, EepromIsTheBatteryAndPartOfTheState) {
    load();
    const BatteryArea area = boardBatteryData();
    EXPECT_EQ(area.data, eepromImage);
    EXPECT_EQ(area.size, 256u);
    eepromImage[7] = 0x77;
    const std::vector<uint8_t> block = saveBoard();
    ASSERT_EQ(block.size(), 282u);
    EXPECT_EQ(block[26 + 7], 0x77);
    eepromImage[7] = 0;
    loadBoard(block);
    EXPECT_EQ(eepromImage[7], 0x77);
    // A machine reset keeps the EEPROM (the battery file was read into it before the board reset).
    resetMachine();
    EXPECT_EQ(eepromImage[7], 0x77);
}
