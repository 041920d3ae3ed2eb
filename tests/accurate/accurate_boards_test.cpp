// The board counters that count CPU cycles, on the accurate machine: for each board a small
// program sets the counter up through the board's registers and runs into a chain of NOPs; the
// IRQ must rise on the exact cycle the chip's count gives, the CPU must take it, the handler's
// write must acknowledge it, and a state saved half way must reach the IRQ on the same cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "accurate/accurate.h"
#include "accurate/accurate_parts.h"
#include "boards/mapper.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "disk/disk_system.h"
#include "persist/image_file.h"
#include "persist/save_state.h"
#include "runner/image_probe.h"
#include "runner/runner.h"
#include "support/test_image.h"

namespace kaplor {
namespace {

using test::ImageSpec;

struct Write {
    uint16_t address;
    uint8_t value;
};

struct CounterCase {
    const char* name;
    int mapper;
    std::vector<Write> setup;        // the last write starts the count
    std::vector<Write> acknowledge;  // what the IRQ handler writes first
    uint64_t cycles;                 // from the cycle of the last setup write to the IRQ's rise
    bool countsOn = false;           // the acknowledge leaves the counter running
    std::vector<uint16_t> acknowledgeReads = {};  // what the handler reads first (before its writes)
};

constexpr uint16_t kSetup = 0xE000;
constexpr uint16_t kHandler = 0xFF00;
constexpr uint16_t kChainEnd = 0xFE00;

void emitWrites(std::vector<uint8_t>& code, const std::vector<Write>& writes) {
    for (const Write& w : writes) {
        code.insert(code.end(), {0xA9, w.value, 0x8D, static_cast<uint8_t>(w.address & 0xFF),
                                 static_cast<uint8_t>(w.address >> 8)});  // LDA #v / STA abs
    }
}

void emitReads(std::vector<uint8_t>& code, const std::vector<uint16_t>& reads) {
    for (const uint16_t a : reads)  // LDA abs
        code.insert(code.end(), {0xAD, static_cast<uint8_t>(a & 0xFF), static_cast<uint8_t>(a >> 8)});
}

// The instructions the handler spends on acknowledging.
size_t acknowledgeSteps(const CounterCase& c) { return c.acknowledgeReads.size() + 2 * c.acknowledge.size(); }

// Loads a counter program. The disk system (mapper 20) takes it as its BIOS (the code above
// $E000), with one blank disk side.
bool loadCounterImage(const ImageSpec& spec) {
    if (spec.mapper != 20) return test::loadTestImage(spec, "counter.nes");
    std::vector<uint8_t> bios(kDiskBiosSize, 0xEA);
    for (const auto& [address, bytes] : spec.code)
        for (size_t i = 0; i < bytes.size(); ++i) bios[address - 0xE000 + i] = bytes[i];
    std::vector<uint8_t> disk(16 + kDiskSideSize);
    std::memcpy(disk.data(), "FDS\x1A", 4);
    disk[4] = 1;
    test::unloadTestImage();
    test::testEmulator().saveDir = test::tempDir();
    std::filesystem::remove(test::tempDir() + "counter.sad");
    if (!loadDiskBios(test::writeTempFile("disksys.rom", bios))) return false;
    if (!loadRom(test::testEmulator(), test::writeTempFile("counter.fds", disk))) return false;
    test::resetTestMachine();
    return true;
}

void unloadCounterImage() {
    test::unloadTestImage();
    diskBiosLoaded = false;
}

// An image of the board with `setup` at $E000 (the reset) and `handler` at $FF00 (NMI and IRQ).
ImageSpec boardImage(int mapper, std::vector<uint8_t> setup, std::vector<uint8_t> handler) {
    ImageSpec spec;
    spec.mapper = mapper;
    spec.prg16 = 8;
    spec.chr8 = 8;
    spec.resetVector = kSetup;
    spec.code = {{kSetup, std::move(setup)}, {kHandler, std::move(handler)}, {0xFFFA, {0x00, 0xFF, 0x00, 0xE0, 0x00, 0xFF}}};
    return spec;
}

// The program: the setup writes at $E000, `shift` (LDA $00, three cycles) to move the NOPs'
// instruction boundaries by one cycle against the count, NOPs up to $FE00, then CLI and a loop.
// The IRQ handler writes the acknowledge, counts itself in $0010 and returns.
ImageSpec counterImage(const CounterCase& c, bool shift, uint16_t* afterSetup) {
    std::vector<uint8_t> setup;
    emitWrites(setup, c.setup);
    if (afterSetup) *afterSetup = static_cast<uint16_t>(kSetup + setup.size());
    if (shift) setup.insert(setup.end(), {0xA5, 0x00});
    setup.resize(kChainEnd - kSetup, 0xEA);
    setup.insert(setup.end(), {0x58, 0x4C, 0x01, 0xFE});  // CLI / JMP $FE01
    std::vector<uint8_t> handler;
    emitReads(handler, c.acknowledgeReads);
    emitWrites(handler, c.acknowledge);
    handler.insert(handler.end(), {0xE6, 0x10, 0x40});  // INC $10 / RTI
    return boardImage(c.mapper, std::move(setup), std::move(handler));
}

// The same setup with CLI right after it, so that the CPU takes the IRQ inside the NOPs; the
// handler acknowledges and keeps the address it interrupted in $11/$12, which, two cycles a NOP,
// tells the cycle on which the CPU took it.
ImageSpec counterImageTaken(const CounterCase& c) {
    std::vector<uint8_t> setup;
    emitWrites(setup, c.setup);
    setup.push_back(0x58);  // CLI
    setup.resize(kChainEnd - kSetup, 0xEA);
    setup.insert(setup.end(), {0x4C, 0x00, 0xFE});  // JMP $FE00
    std::vector<uint8_t> handler;
    emitWrites(handler, c.acknowledge);
    handler.insert(handler.end(), {0xBA, 0xBD, 0x02, 0x01, 0x85, 0x11,  // TSX / LDA $0102,X / STA $11
                                   0xBD, 0x03, 0x01, 0x85, 0x12,        // LDA $0103,X / STA $12
                                   0xE6, 0x10, 0x40});                  // INC $10 / RTI
    return boardImage(c.mapper, std::move(setup), std::move(handler));
}

// Steps until the board's IRQ output is high; the cycle count at that instruction boundary, or 0
// when it stayed low for `limit` cycles.
uint64_t runToIrq(uint64_t limit) {
    const uint64_t end = accurateCycles() + limit;
    while (accurateCycles() < end) {
        accurateStepInstruction();
        if (acpu.boardIrq) return accurateCycles();
    }
    return 0;
}

// Steps until PC reaches `pc` (false when it does not within `limit` instructions).
bool runTo(uint16_t pc, int limit) {
    for (int i = 0; i < limit && cpu.PC != pc; ++i)
        accurateStepInstruction();
    return cpu.PC == pc;
}

const std::vector<CounterCase>& counterCases() {
    static const std::vector<CounterCase> cases = {
        // Konami: an up-counter that raises the IRQ on the clock after 255 (256 - latch clocks).
        {"VRC4 (21) cycle mode",
         21,
         {{0xF000, 0x0A}, {0xF002, 0x0F}, {0xF004, 0x06}},
         {{0xF006, 0}},
         256 - 0xFA},
        {"VRC4 (23) cycle mode",
         23,
         {{0xF000, 0x00}, {0xF004, 0x0F}, {0xF008, 0x06}},
         {{0xF00C, 0}},
         256 - 0xF0},
        {"VRC4 (25) cycle mode",
         25,
         {{0xF000, 0x08}, {0xF002, 0x0F}, {0xF001, 0x06}},
         {{0xF003, 0}},
         256 - 0xF8},
        // Line mode: the prescaler clocks the counter every 113 2/3 cycles, the n-th clock on
        // cycle ceil(341 n / 3): the 16th on 1819.
        {"VRC4 (25) line mode", 25, {{0xF000, 0x00}, {0xF002, 0x0F}, {0xF001, 0x02}}, {{0xF003, 0}}, 1819},
        {"VRC6 (24)", 24, {{0xF000, 0xE0}, {0xF001, 0x06}}, {{0xF002, 0}}, 256 - 0xE0},
        // Mapper 26 swaps A0 and A1: $F002 is the control register.
        {"VRC6 (26)", 26, {{0xF000, 0xC0}, {0xF002, 0x06}}, {{0xF001, 0}}, 256 - 0xC0},
        {"VRC7 (85)", 85, {{0xE008, 0x80}, {0xF000, 0x06}}, {{0xF008, 0}}, 256 - 0x80},
        // VRC3: the 16-bit count overflows after $10000 - latch cycles; in 8-bit mode only the
        // low byte counts.
        {"VRC3 (73) 16-bit",
         73,
         {{0x8000, 0x0}, {0x9000, 0xF}, {0xA000, 0xE}, {0xB000, 0xF}, {0xC000, 0x02}},
         {{0xD000, 0}},
         0x10000 - 0xFEF0},
        {"VRC3 (73) 8-bit",
         73,
         {{0x8000, 0x0}, {0x9000, 0xE}, {0xA000, 0x2}, {0xB000, 0x1}, {0xC000, 0x06}},
         {{0xD000, 0}},
         0x100 - 0xE0},
        // FME-7: down from the written count; the IRQ rises when it wraps past 0.
        {"FME-7 (69)",
         69,
         {{0x8000, 14}, {0xA000, 0x2C}, {0x8000, 15}, {0xA000, 0x01}, {0x8000, 13}, {0xA000, 0x81}},
         {{0x8000, 13}, {0xA000, 0x00}},
         0x12C + 1},
        // Namco 163: up to $7FFF.
        {"Namco 163 (19)", 19, {{0x5000, 0x10}, {0x5800, 0xFE}}, {{0x5800, 0}}, 0x7FFF - 0x7E10},
        // Bandai: the FCG chips load the count itself, the LZ93D50 a latch that $800A copies.
        {"Bandai FCG (16)", 16, {{0x600B, 0x90}, {0x600C, 0x01}, {0x600A, 0x01}}, {{0x600A, 0}}, 0x190},
        {"Bandai LZ93D50 (16)", 16, {{0x800B, 0x40}, {0x800C, 0x02}, {0x800A, 0x01}}, {{0x800A, 0}}, 0x240},
        // Irem H-3001: $9004 loads the latch; the IRQ rises when the count reaches 0.
        {"Irem H-3001 (65)",
         65,
         {{0x9005, 0x01}, {0x9006, 0x23}, {0x9004, 0}, {0x9003, 0x80}},
         {{0x9003, 0}},
         0x123},
        // Jaleco SS88006: the reload value in nibbles; a 4-bit width counts only the lowest one.
        {"SS88006 (18) 16-bit",
         18,
         {{0xE000, 0x4}, {0xE001, 0x3}, {0xE002, 0x1}, {0xE003, 0x0}, {0xF000, 0}, {0xF001, 0x01}},
         {{0xF000, 0}},
         0x134,
         true},
        {"SS88006 (18) 4-bit",
         18,
         {{0xE000, 0x6}, {0xE001, 0x3}, {0xE002, 0x1}, {0xE003, 0x0}, {0xF000, 0}, {0xF001, 0x09}},
         {{0xF000, 0}},
         6,
         true},
        // Sunsoft-3: high byte first; the IRQ rises when the count wraps past 0.
        {"Sunsoft-3 (67)",
         67,
         {{0xD800, 0x00}, {0xC800, 0x01}, {0xC800, 0x50}, {0xD800, 0x10}},
         {{0x8000, 0}},
         0x150 + 1},
        // Cony: down to 0 from the written count, started by the high byte when armed.
        {"Cony (83)", 83, {{0x8100, 0x80}, {0x8200, 0x34}, {0x8201, 0x01}}, {{0x8200, 0}}, 0x134},
        // RAMBO-1 in cycle mode: a clock every fourth cycle after the $C001 write, the first one
        // loading latch + 1; the enable comes six cycles after $C001: 4 + 4 (10 + 1) - 6.
        {"RAMBO-1 (64) cycle mode", 64, {{0xC000, 10}, {0xC001, 1}, {0xE001, 0}}, {{0xE000, 0}}, 42},
        // The SMB2 conversion board: 4096 cycles after the start.
        {"SMB2 conversion (40)", 40, {{0x8000, 0}, {0xA000, 0}}, {{0x8000, 0}}, 4096},
        // J.Y. Company counting CPU cycles down, the loads XOR $FF: the prescaler's $34 runs out
        // after $35 cycles, the counter's 1 after one more round of 256.
        {"J.Y. Company (90) down",
         90,
         {{0xC006, 0xFF}, {0xC001, 0x80}, {0xC004, 0x34 ^ 0xFF}, {0xC005, 0x01 ^ 0xFF}, {0xC003, 0}},
         {{0xC002, 0}},
         0x35 + 0x100},
        // Up with the 3-bit prescaler: $F3 counts 3 to 7 (five cycles to the first carry), then
        // a carry every eight; the counter's $FD wraps on the third.
        {"J.Y. Company (90) up, 3-bit",
         90,
         {{0xC006, 0x00}, {0xC001, 0x44}, {0xC004, 0xF3}, {0xC005, 0xFD}, {0xC000, 1}},
         {{0xC000, 0}},
         5 + 8 * 2},
        // The disk system's timer: the reload value loaded by $4022, the IRQ on the cycle that
        // finds 0; once, or on and on with $4022 bit 0. A $4030 read acknowledges.
        {"Disk timer (20)",
         20,
         {{0x4020, 0x34}, {0x4021, 0x01}, {0x4022, 0x02}},
         {},
         0x134 + 1,
         false,
         {0x4030}},
        {"Disk timer (20), repeating",
         20,
         {{0x4020, 0x90}, {0x4021, 0x00}, {0x4022, 0x03}},
         {},
         0x90 + 1,
         true,
         {0x4030}},
        // A byte comes due every 149 cycles while the drive reads with its IRQ on; a $4031 read
        // takes it, and the next one comes.
        {"Disk transfer (20)", 20, {{0x4025, 0xE5}}, {}, 149, true, {0x4031}},
        // The pirate VRC4 copy: the VRC4's count at $F000/$F004 (latch), $F008, $F00C.
        {"Pirate VRC4 (252) cycle mode",
         252,
         {{0xF000, 0x00}, {0xF004, 0x0F}, {0xF008, 0x07}},
         {{0xF00C, 0}},
         256 - 0xF0,
         true},
    };
    return cases;
}

TEST(AccurateBoardCounters, IrqRisesOnTheChipsCycleAndIsTakenAndAcknowledged) {
    for (const CounterCase& c : counterCases()) {
        SCOPED_TRACE(c.name);
        // Instruction boundaries are two cycles apart in the NOPs; with and without the shift
        // one of the two runs has a boundary on the very cycle of the rise.
        uint64_t best = UINT64_MAX;
        for (const bool shift : {false, true}) {
            uint16_t afterSetup = 0;
            ASSERT_TRUE(loadCounterImage(counterImage(c, shift, &afterSetup)));
            ASSERT_EQ(accurateBoardProblem(), nullptr);
            accuratePower();
            ASSERT_TRUE(runTo(afterSetup, 200));
            EXPECT_EQ(acpu.boardIrq, 0) << "the IRQ is low while the count runs";
            const uint64_t written = accurateCycles();
            const uint64_t rise = runToIrq(8000);
            ASSERT_NE(rise, 0u) << "no IRQ";
            EXPECT_LE(rise - written, c.cycles + 1);
            best = std::min(best, rise - written);

            // The CPU takes it after the NOPs; the handler's first write acknowledges.
            ASSERT_TRUE(runTo(kHandler, 10000));
            EXPECT_EQ(mem.cpu[0x10], 0);
            for (size_t i = 0; i < acknowledgeSteps(c); ++i) accurateStepInstruction();
            EXPECT_EQ(acpu.boardIrq, 0) << "acknowledged";
            accurateStepInstruction();
            EXPECT_EQ(mem.cpu[0x10], 1);
            // Acknowledged, the counter stops (the enable-after-acknowledge bits are clear) or
            // counts to the next IRQ.
            for (const uint64_t end = accurateCycles() + 2 * c.cycles + 50; accurateCycles() < end;)
                accurateStepInstruction();
            EXPECT_EQ(mem.cpu[0x10] > 1, c.countsOn);
            accurateStop();
            unloadCounterImage();
        }
        EXPECT_EQ(best, c.cycles);
    }
}

TEST(AccurateBoardCounters, AStateSavedMidCountReachesTheIrqOnTheSameCycle) {
    for (const CounterCase& c : counterCases()) {
        SCOPED_TRACE(c.name);
        uint16_t afterSetup = 0;
        ASSERT_TRUE(loadCounterImage(counterImage(c, false, &afterSetup)));
        accuratePower();
        ASSERT_TRUE(runTo(afterSetup, 200));
        for (uint64_t half = accurateCycles() + c.cycles / 2; accurateCycles() < half;)
            accurateStepInstruction();
        const std::vector<uint8_t> saved = saveStateToBytes();
        const uint64_t rise = runToIrq(8000);
        ASSERT_NE(rise, 0u);
        // Another count on the way, so that the load must bring the board's record back.
        const ABoard later = aboard;
        const AMmc3 laterMmc3 = ammc3;
        std::string why;
        ASSERT_TRUE(loadStateFromBytes(saved.data(), saved.size(), &why)) << why;
        EXPECT_TRUE(std::memcmp(&later, &aboard, sizeof aboard) != 0 ||
                    std::memcmp(&laterMmc3, &ammc3, sizeof ammc3) != 0)
            << "the counter came from the state";
        EXPECT_EQ(acpu.boardIrq, 0);
        EXPECT_EQ(runToIrq(8000), rise);
        accurateStop();
        unloadCounterImage();
    }
}

// The MMC3 relatives count rises of PPU A12 as the MMC3 does: the same program (sprites fetched
// from $1000, so A12 rises once a line) raises the IRQ on the very dot it does on an MMC3, through
// each board's own addresses for the latch, the reload, the enable and the acknowledge.
TEST(AccurateBoardCounters, Mmc3RelativesRaiseTheIrqOnTheMmc3sDot) {
    struct Relative {
        int mapper;
        uint16_t latch, reload, disable, enable;
        int linesLater = 0;  // the RAMBO-1 reloads latch + 1: one clock more
    } relatives[] = {
        {4, 0xC000, 0xC001, 0xE000, 0xE001},     {74, 0xC000, 0xC001, 0xE000, 0xE001},
        {115, 0xC000, 0xC001, 0xE000, 0xE001},   {118, 0xC000, 0xC001, 0xE000, 0xE001},
        {119, 0xC000, 0xC001, 0xE000, 0xE001},   {187, 0xC000, 0xC001, 0xE000, 0xE001},
        {114, 0xA001, 0xC001, 0xE000, 0xE001},   {248, 0xC000, 0xC001, 0xE002, 0xE003},
        {249, 0xC800, 0xC801, 0xE800, 0xE801},   {254, 0xC000, 0xC001, 0xE000, 0xE001},
        {256, 0xC000, 0xC001, 0xE000, 0xE001},   {257, 0xC000, 0xC001, 0xE000, 0xE001},
        {64, 0xC000, 0xC001, 0xE000, 0xE001, 1},
    };
    constexpr uint8_t kLatch = 20;
    int mmc3Line = -1, mmc3Dot = -1;
    for (const Relative& r : relatives) {
        SCOPED_TRACE("mapper " + std::to_string(r.mapper));
        std::vector<uint8_t> code;
        emitWrites(code, {{0x2000, 0x08}, {r.latch, kLatch}, {r.reload, 0}, {r.enable, 0}, {0x2001, 0x18}});
        code.insert(code.end(), {0x58, 0x4C, static_cast<uint8_t>((kSetup + code.size() + 1) & 0xFF),
                                 static_cast<uint8_t>((kSetup + code.size() + 1) >> 8)});  // CLI / JMP *
        std::vector<uint8_t> handler;
        emitWrites(handler, {{r.disable, 0}});
        handler.insert(handler.end(), {0xE6, 0x10, 0x40});  // INC $10 / RTI
        const ImageSpec spec = boardImage(r.mapper, code, handler);
        ASSERT_TRUE(test::loadTestImage(spec, "relative.nes"));
        ASSERT_EQ(accurateBoardProblem(), nullptr);
        accuratePower();
        ASSERT_NE(runToIrq(2 * 29781), 0u);
        const int line = accuratePpuScanline(), dot = accuratePpuDot();
        if (r.mapper == 4) {
            mmc3Line = line;
            mmc3Dot = dot;
            // Reloaded at the first counted rise, the counter reaches 0 kLatch rises later: at
            // the sprite fetches of a visible line.
            EXPECT_LT(line, 240);
            EXPECT_GE(dot, 257);
        } else {
            EXPECT_EQ(line, mmc3Line + r.linesLater);
            if (r.linesLater == 0)
                EXPECT_EQ(dot, mmc3Dot);
            else  // a line is not a whole number of cycles: seen within one JMP (9 dots)
                EXPECT_NEAR(dot, mmc3Dot, 9);
        }
        ASSERT_TRUE(runTo(kHandler, 100));
        accurateStepInstruction();
        accurateStepInstruction();
        EXPECT_EQ(acpu.boardIrq, 0) << "acknowledged by the disable";
        accurateStop();
        test::unloadTestImage();
    }
}

// The boards whose counters A12 clocks by rules of their own, or whose decode differs from the
// MMC3's: each is set up to the count that an MMC3 with latch `mmc3Latch` makes, by the same
// program (the setups are padded to one length, then sprites at $1000 and rendering on), and its
// IRQ must rise on the MMC3's very CPU cycle, or `delay` cycles after it. A state saved half way
// reaches the same cycle, and the handler's write acknowledges.
TEST(AccurateBoardCounters, OwnA12CountersRiseOnTheCycleTheMmc3Gives) {
    struct A12Case {
        const char* name;
        int mapper;
        std::vector<Write> setup;
        std::vector<Write> acknowledge;
        uint8_t mmc3Latch;
        uint64_t delay = 0;
    };
    constexpr uint8_t kLatch = 12;
    const std::vector<A12Case> cases = {
        {"MMC3 (4)", 4, {{0xC000, kLatch}, {0xC001, 0}, {0xE001, 0}}, {{0xE000, 0}}, kLatch},
        // The TC0690 takes its reload value inverted and raises the IRQ six cycles late.
        {"Taito TC0690 (33)",
         33,
         {{0xC000, kLatch ^ 0xFF}, {0xC001, 0}, {0xC002, 0}},
         {{0xC003, 0}},
         kLatch,
         6},
        {"MMC3 (4), latch 7", 4, {{0xC000, 7}, {0xC001, 0}, {0xE001, 0}}, {{0xE000, 0}}, 7},
        // Mapper 91: $7007 starts a count of 8 (an MMC3 reloading 7).
        {"Pirate line counter (91)", 91, {{0x7007, 0}}, {{0x7006, 0}}, 7},
        // Mapper 117: the clock that finds 0 raises it, one after the count written.
        {"Pirate direct banks (117)",
         117,
         {{0xE000, 1}, {0xC001, kLatch}, {0xC003, 0}},
         {{0xC002, 0}},
         kLatch},
        // Mapper 250: the value on the address lines.
        {"MMC3 address-line (250)",
         250,
         {{0xC000 | kLatch, 0}, {0xCC00, 0}, {0xE001, 0}},
         {{0xE000, 0}},
         kLatch},
        {"Multicart MMC3 (251)", 251, {{0xC000, kLatch}, {0xC001, 0}, {0xE001, 0}}, {{0xE000, 0}}, kLatch},
        // J.Y. Company counting A12 rises down through the 3-bit prescaler: the eight sprite
        // fetches of a line step the counter once, on the line's first rise.
        {"J.Y. Company (90) A12",
         90,
         {{0xC006, 0}, {0xC001, 0x85}, {0xC004, 0}, {0xC005, kLatch}, {0xC003, 0}},
         {{0xC002, 0}},
         kLatch},
    };
    constexpr size_t kSetupWrites = 5;
    std::map<uint8_t, uint64_t> mmc3Rise;     // by latch
    std::map<uint8_t, uint16_t> mmc3Taken;    // the address the IRQ interrupted, by latch
    for (const A12Case& c : cases) {
        SCOPED_TRACE(c.name);
        CounterCase program{c.name, c.mapper, c.setup, c.acknowledge, 0};
        ASSERT_LE(program.setup.size(), kSetupWrites);
        while (program.setup.size() < kSetupWrites) program.setup.push_back({0x0300, 0});  // same length
        program.setup.push_back({0x2000, 0x08});
        program.setup.push_back({0x2001, 0x18});
        // The loader gives mapper 251 256 CHR banks whatever the header says.
        const auto image = [&](bool shift, uint16_t* afterSetup) {
            ImageSpec spec = counterImage(program, shift, afterSetup);
            if (c.mapper == 251) spec.chr8 = 256;
            return spec;
        };
        uint64_t rise = UINT64_MAX;
        for (const bool shift : {false, true}) {
            uint16_t afterSetup = 0;
            ASSERT_TRUE(test::loadTestImage(image(shift, &afterSetup), "a12.nes"));
            ASSERT_EQ(accurateBoardProblem(), nullptr);
            accuratePower();
            ASSERT_TRUE(runTo(afterSetup, 200));
            const uint64_t at = runToIrq(20000);
            ASSERT_NE(at, 0u) << "no IRQ";
            rise = std::min(rise, at);
            ASSERT_TRUE(runTo(kHandler, 10000));
            for (size_t i = 0; i < c.acknowledge.size(); ++i) {
                accurateStepInstruction();
                accurateStepInstruction();
            }
            EXPECT_EQ(acpu.boardIrq, 0) << "acknowledged";
            accurateStop();
            test::unloadTestImage();
        }
        // Run a frame at a time, as the runner does (the PPU catching up only when the machine
        // needs it), the CPU takes the IRQ inside the NOPs on the cycle it rose.
        ImageSpec taken = counterImageTaken(program);
        taken.chr8 = image(false, nullptr).chr8;
        ASSERT_TRUE(test::loadTestImage(taken, "a12.nes"));
        accuratePower();
        for (int frame = 0; frame < 4 && mem.cpu[0x10] == 0; ++frame) accurateRunFrame();
        ASSERT_EQ(mem.cpu[0x10], 1) << "taken once";
        const uint16_t interrupted = static_cast<uint16_t>(mem.cpu[0x11] | (mem.cpu[0x12] << 8));
        accurateStop();
        test::unloadTestImage();

        if (c.mapper == 4) {
            mmc3Rise[c.mmc3Latch] = rise;
            mmc3Taken[c.mmc3Latch] = interrupted;
        }
        ASSERT_EQ(mmc3Rise.count(c.mmc3Latch), 1u);
        EXPECT_EQ(rise, mmc3Rise[c.mmc3Latch] + c.delay);
        EXPECT_EQ(interrupted, mmc3Taken[c.mmc3Latch] + c.delay / 2) << "two cycles a NOP";

        // Saved half way (an instruction boundary near the middle), the count comes back.
        uint16_t afterSetup = 0;
        ASSERT_TRUE(test::loadTestImage(image(false, &afterSetup), "a12.nes"));
        accuratePower();
        ASSERT_TRUE(runTo(afterSetup, 200));
        for (const uint64_t half = (accurateCycles() + rise) / 2; accurateCycles() < half;)
            accurateStepInstruction();
        const std::vector<uint8_t> saved = saveStateToBytes();
        const uint64_t first = runToIrq(20000);
        ASSERT_NE(first, 0u);
        for (int i = 0; i < 2000; ++i) accurateStepInstruction();  // further on: another count
        std::string why;
        ASSERT_TRUE(loadStateFromBytes(saved.data(), saved.size(), &why)) << why;
        EXPECT_EQ(acpu.boardIrq, 0);
        EXPECT_EQ(runToIrq(20000), first);
        accurateStop();
        test::unloadTestImage();
    }
}

// The disk drive brings a byte every 149 cycles while $4025 has the motor on, the transfer reset
// off and the transfer started; the byte sets $4030 bit 1 whether or not bit 7 lets it raise the
// IRQ.
TEST(AccurateBoardCounters, DiskBytesComeDueOnlyWhileTheDriveTransfers) {
    struct Control {
        uint8_t value;
        bool byteDue, irq;
    } controls[] = {
        {0xE5, true, true},    // reading, with the IRQ
        {0xE1, true, true},    // writing, with the IRQ
        {0x65, true, false},   // reading, polled
        {0xA5, false, false},  // the transfer not started
        {0xE7, false, false},  // the transfer held in reset
        {0xE4, false, false},  // the motor off
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(std::to_string(c.value));
        std::vector<uint8_t> code;
        emitWrites(code, {{0x4025, c.value}});
        code.insert(code.end(), 80, 0xEA);                                   // 160 cycles
        code.insert(code.end(), {0xAD, 0x30, 0x40, 0x85, 0x20, 0x4C, 0, 0});  // LDA $4030 / STA $20 / JMP *
        const uint16_t loop = static_cast<uint16_t>(kSetup + code.size() - 3);
        code[code.size() - 2] = static_cast<uint8_t>(loop & 0xFF);
        code[code.size() - 1] = static_cast<uint8_t>(loop >> 8);
        ImageSpec spec;
        spec.mapper = 20;
        spec.code = {{kSetup, code}, {0xFFFA, {0x00, 0xFF, 0x00, 0xE0, 0x00, 0xFF}}};
        ASSERT_TRUE(loadCounterImage(spec));
        accuratePower();
        mem.cpu[0x20] = 0xFF;
        bool irq = false;
        for (int i = 0; i < 120 && cpu.PC != loop; ++i) {
            accurateStepInstruction();
            irq = irq || acpu.boardIrq;
        }
        ASSERT_EQ(cpu.PC, loop);
        EXPECT_EQ((mem.cpu[0x20] & 2) != 0, c.byteDue);
        EXPECT_EQ(irq, c.irq);
        accurateStop();
        unloadCounterImage();
    }
}

// The Namco 163's counter reads back at $5000 and $5800 as it stands on the cycle of the read.
TEST(AccurateBoardCounters, Namco163CounterReadsBackOnTheCycle) {
    std::vector<uint8_t> code;
    emitWrites(code, {{0x5000, 0xFA}, {0x5800, 0x80}});       // $00FA, counting
    code.insert(code.end(), {0xAD, 0x00, 0x50, 0x85, 0x20,    // LDA $5000 / STA $20: read 4 cycles on
                             0xAD, 0x00, 0x58, 0x85, 0x21,    // LDA $5800 / STA $21: 11 cycles on
                             0xAD, 0x00, 0x50, 0x85, 0x22});  // LDA $5000 / STA $22: 18 cycles on
    ImageSpec spec;
    spec.mapper = 19;
    spec.prg16 = 8;
    spec.chr8 = 8;
    spec.resetVector = kSetup;
    spec.code = {{kSetup, code}, {0xFFFC, {0x00, 0xE0}}};
    ASSERT_TRUE(test::loadTestImage(spec, "namco.nes"));
    accuratePower();
    for (int i = 0; i < 10; ++i)
        accurateStepInstruction();
    EXPECT_EQ(mem.cpu[0x20], 0xFE);
    EXPECT_EQ(mem.cpu[0x21], 0x81) << "bit 7: counting; the count carried into the high byte";
    EXPECT_EQ(mem.cpu[0x22], 0x0C);
    accurateStop();
    test::unloadTestImage();
}

// The machine does not step a counter cycle by cycle: it brings it up to date in one go when the
// program reaches the board, and at the cycle it works out for the next IRQ. For random counter
// states that catch-up must end where as many single steps end, and the IRQ cycle it works out
// must be the first step that raises the IRQ.
TEST(AccurateBoardCounters, CatchingUpMatchesSingleSteps) {
    std::mt19937 random(2112);
    auto pick = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    for (const int mapper : {16, 18, 19, 20, 21, 33, 40, 64, 65, 67, 69, 73, 83, 90}) {
        SCOPED_TRACE("mapper " + std::to_string(mapper));
        ImageSpec spec;
        spec.mapper = mapper;
        spec.prg16 = 8;
        spec.chr8 = 8;
        ASSERT_TRUE(loadCounterImage(spec));
        accuratePower();
        const ACounterOps* ops = aboardCounterOps();
        ASSERT_NE(ops, nullptr);
        for (int trial = 0; trial < 150; ++trial) {
            ABoard start{};
            start.counter = pick(2) ? pick(0x10000) : pick(600);
            start.latch = pick(2) ? pick(0x10000) : pick(0x100);
            start.prescaler =
                mapper == 64 ? 1 + static_cast<int32_t>(pick(4)) : 1 + static_cast<int32_t>(pick(341));
            const uint16_t masks[] = {0x000F, 0x00FF, 0x0FFF, 0xFFFF};
            start.mask = masks[pick(4)];
            start.enabled = pick(4) != 0;
            start.enableAfterAck = pick(2);
            start.mode = pick(2);
            start.irqEnable = pick(4) != 0;
            // J.Y. Company: mostly the CPU-cycle source, each direction and width.
            start.config =
                static_cast<uint8_t>((pick(4) << 6) | (pick(2) << 2) | (pick(4) == 0 ? pick(4) : 0));
            regs.irqEnabled = static_cast<int32_t>(pick(2));  // the disk drive's IRQ enable ($4025 bit 7)
            AMmc3 startMmc3 = ammc3;
            startMmc3.latch = static_cast<uint8_t>(pick(0x100));
            startMmc3.counter = static_cast<uint8_t>(pick(0x100));
            startMmc3.reload = pick(2);
            startMmc3.enabled = pick(4) != 0;
            aboard = start;
            ammc3 = startMmc3;
            const uint64_t until = ops->untilIrq();
            // Counts around the edges: a few cycles, the IRQ's cycle and its neighbours, the
            // prescaler's first run-out, and any count.
            std::vector<uint64_t> counts = {1, 2, 3, 4, 5, 1 + pick(3000)};
            if (until <= 5000) counts.insert(counts.end(), {until - 1, until, until + 1});
            const uint64_t runOut = (static_cast<uint64_t>(start.prescaler) + 2) / 3;
            counts.insert(counts.end(), {runOut, runOut + 1});
            for (const uint64_t cycles : counts) {
                if (cycles == 0) continue;
                aboard = start;
                ammc3 = startMmc3;
                disk.status = 0;
                uint64_t firstRise = 0;
                bool risen = false;
                for (uint64_t i = 1; i <= cycles; ++i) {
                    acpu.boardIrq = 0;
                    ops->step();
                    if (acpu.boardIrq && !firstRise) firstRise = i;
                    risen = risen || acpu.boardIrq;
                }
                const ABoard stepped = aboard;
                const AMmc3 steppedMmc3 = ammc3;
                const uint8_t shown[2] = {mem.cpu[0x5000], mem.cpu[0x5800]};
                const int32_t status = disk.status;

                aboard = start;
                ammc3 = startMmc3;
                disk.status = 0;
                if (firstRise)
                    EXPECT_EQ(until, firstRise) << "trial " << trial;
                else
                    EXPECT_GT(until, cycles) << "trial " << trial;
                acpu.boardIrq = 0;
                ops->advance(cycles);
                SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(cycles) + " cycles");
                EXPECT_EQ(acpu.boardIrq != 0, risen);
                EXPECT_EQ(aboard.counter, stepped.counter);
                EXPECT_EQ(aboard.prescaler, stepped.prescaler);
                EXPECT_EQ(aboard.enabled, stepped.enabled);
                EXPECT_EQ(aboard.toggle, stepped.toggle);
                EXPECT_EQ(aboard.irqEnable, stepped.irqEnable);
                EXPECT_EQ(disk.status, status);
                EXPECT_EQ(ammc3.counter, steppedMmc3.counter);
                EXPECT_EQ(ammc3.reload, steppedMmc3.reload);
                if (mapper == 19) {
                    EXPECT_EQ(mem.cpu[0x5000], shown[0]);
                    EXPECT_EQ(mem.cpu[0x5800], shown[1]);
                }
            }
        }
        acpu.boardIrq = 0;
        accurateStop();
        unloadCounterImage();
    }
}

// Through the runner: a game on a board whose counter now runs here starts on the accurate
// machine, its IRQs drive the program, and a state saved there brings the counter back; the
// boards that came over last, and a disk, start there too.
TEST(AccurateBoardCounters, CounterGamesRunOnTheAccurateMachineThroughTheRunner) {
    // VRC6: every frame the NMI restarts a count of 100 lines; each IRQ counts itself in $10.
    std::vector<uint8_t> code;
    emitWrites(code, {{0x4017, 0x40}, {0xF000, 0x9C}, {0x2000, 0x80}, {0x2001, 0x1E}});
    code.insert(code.end(), {0x58, 0x4C, static_cast<uint8_t>((kSetup + code.size() + 1) & 0xFF),
                             static_cast<uint8_t>((kSetup + code.size() + 1) >> 8)});  // CLI / JMP *
    std::vector<uint8_t> irq;
    emitWrites(irq, {{0xF002, 1}});
    irq.insert(irq.end(), {0xE6, 0x10, 0x40});  // INC $10 / RTI
    std::vector<uint8_t> nmi;
    emitWrites(nmi, {{0xF001, 0x02}});
    nmi.push_back(0x40);
    ImageSpec spec;
    spec.mapper = 24;
    spec.prg16 = 8;
    spec.chr8 = 8;
    spec.resetVector = kSetup;
    spec.code = {
        {kSetup, code}, {kHandler, irq}, {0xFE80, nmi}, {0xFFFA, {0x80, 0xFE, 0x00, 0xE0, 0x00, 0xFF}}};
    const std::string path = test::writeTempFile("vrc6_runner.nes", test::buildImage(spec));

    FrontEnd front;
    Runner runner(front);
    RunnerSettings settings;
    settings.batteryFiles = false;
    settings.cheatFile = false;
    settings.machine = MachineChoice::accurate;
    ASSERT_EQ(runner.open(path, settings), "");
    ASSERT_EQ(runner.machine(), MachineChoice::accurate);
    for (int i = 0; i < 5; ++i)
        runner.runFrame();
    EXPECT_GE(mem.cpu[0x10], 3) << "an IRQ a frame";
    const std::vector<uint8_t> saved = saveStateToBytes();
    for (int i = 0; i < 3; ++i)
        runner.runFrame();
    const uint8_t later = mem.cpu[0x10];
    const uint64_t laterCycles = accurateCycles();
    const ABoard laterBoard = aboard;
    std::string why;
    ASSERT_TRUE(loadStateFromBytes(saved.data(), saved.size(), &why)) << why;
    for (int i = 0; i < 3; ++i)
        runner.runFrame();
    EXPECT_EQ(mem.cpu[0x10], later);
    EXPECT_EQ(accurateCycles(), laterCycles);
    EXPECT_EQ(aboard.counter, laterBoard.counter);
    EXPECT_EQ(aboard.prescaler, laterBoard.prescaler);

    // The last boards to have come over, mapper 90 among them, start here too.
    for (const int mapper : {33, 90, 91, 117, 250, 251, 252}) {
        spec.mapper = mapper;
        spec.chr8 = mapper == 251 ? 256 : 8;
        ASSERT_EQ(runner.open(test::writeTempFile("last_runner.nes", test::buildImage(spec)), settings), "")
            << mapper;
        EXPECT_EQ(runner.machine(), MachineChoice::accurate) << mapper;
        runner.close();
    }

    // A disk starts here as well.
    std::vector<uint8_t> bios(kDiskBiosSize, 0xEA);
    bios[0x1FFC] = 0x00;
    bios[0x1FFD] = 0xE0;
    ASSERT_TRUE(loadDiskBios(test::writeTempFile("disksys.rom", bios)));
    std::vector<uint8_t> disk(16 + kDiskSideSize);
    std::memcpy(disk.data(), "FDS\x1A", 4);
    disk[4] = 1;
    ASSERT_EQ(runner.open(test::writeTempFile("runner_disk.fds", disk), settings), "");
    EXPECT_EQ(runner.machine(), MachineChoice::accurate);
    runner.close();
    diskBiosLoaded = false;
}

}  // namespace
}  // namespace kaplor
