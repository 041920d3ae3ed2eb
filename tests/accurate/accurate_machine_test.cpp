// The accurate machine on synthetic images: cycle counts of every opcode, the vertical blank and
// NMI timing in PPU dots, the MMC3 counter's A12 filter and revisions, the boards it runs, and
// states that stay on the machine that saved them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

#include "accurate/accurate.h"
#include "accurate/accurate_parts.h"
#include "boards/mapper.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "persist/save_state.h"
#include "ppu/ppu.h"
#include "runner/runner.h"
#include "support/test_image.h"

namespace kaplor {
namespace {

using test::ImageSpec;

// Cycles of each opcode without a page crossing; 0 = a halt opcode (or a branch, timed apart).
constexpr uint8_t kCycles[256] = {
    7, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  // 0x
    0, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 1x
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  // 2x
    0, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 3x
    6, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  // 4x
    0, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 5x
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  // 6x
    0, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 7x
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // 8x
    0, 6, 0, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // 9x
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // Ax
    0, 5, 0, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,  // Bx
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // Cx
    0, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // Dx
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // Ex
    0, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // Fx
};

// Opcodes that read through an indexed address and pay one cycle more when the index crosses a
// page; every other indexed opcode (stores, read-modify-writes) costs the same either way.
bool paysForPageCross(int op) {
    const int low = op & 0x1F;
    if (op == 0x9B || op == 0x9C || op == 0x9D || op == 0x9E || op == 0x9F || op == 0x91 || op == 0x93 || op == 0x99)
        return false;
    if ((op & 3) == 2 || (op & 3) == 3) {
        // Of the x2/x3 columns only LDX abs,Y, LAX abs,Y, LAX (zp),Y and LAS pay.
        return op == 0xBE || op == 0xBF || op == 0xB3 || op == 0xBB;
    }
    if ((op & 3) == 1) return low == 0x11 || low == 0x19 || low == 0x1D;
    // x0/x4/x8/xC: LDY abs,X and the NOPs abs,X.
    return op == 0xBC || op == 0x1C || op == 0x3C || op == 0x5C || op == 0x7C || op == 0xDC || op == 0xFC;
}

class AccurateMachine : public ::testing::Test {
protected:
    void SetUp() override {
        ImageSpec spec;
        spec.code = {{0xC000, {0x4C, 0x00, 0xC0}},  // JMP $C000
                     {0xC100, {0x40}}};             // RTI
        spec.code.push_back({0xFFFA, {0x00, 0xC1, 0x00, 0xC0, 0x00, 0xC1}});
        ASSERT_TRUE(test::loadTestImage(spec, "accurate.nes"));
        accuratePower();
    }
    void TearDown() override {
        accurateStop();
        test::unloadTestImage();
    }
    // Cycles taken by the instruction at $0500 with index registers X and Y.
    static uint64_t timeOne(int op, uint8_t index) {
        std::memset(mem.cpu, 0, 0x800);
        const uint8_t code[3] = {static_cast<uint8_t>(op), 0xF0, 0x03};
        std::memcpy(mem.cpu + 0x500, code, 3);
        mem.cpu[0xF0] = 0xF0;  // (zp),Y pointer: $02F0
        mem.cpu[0xF1] = 0x02;
        mem.cpu[0x10] = 0xF0;  // (zp,X) pointer with X = $20
        mem.cpu[0x11] = 0x02;
        cpu.PC = 0x0500;
        cpu.A = 0;
        cpu.X = cpu.Y = index;
        cpu.S = 0xF0;
        cpu.P = 0x24;
        acpu.nmiPending = acpu.nmiPoll = acpu.prevNmiPoll = 0;
        acpu.irqPoll = acpu.prevIrqPoll = 0;
        const uint64_t before = accurateCycles();
        accurateStepInstruction();
        return accurateCycles() - before;
    }
};

TEST_F(AccurateMachine, EveryOpcodeTakesItsCycles) {
    for (int op = 0; op < 256; ++op) {
        if (kCycles[op] == 0) continue;
        EXPECT_EQ(timeOne(op, 0), kCycles[op]) << "opcode $" << std::hex << op << " without a page cross";
        EXPECT_EQ(acpu.jammed, 0) << "opcode $" << std::hex << op;
        const uint64_t crossed = timeOne(op, 0x20);
        // Zero-page indexing wraps inside page 0 and never pays.
        const int mode = op & 0x1F;
        const bool indexed = mode == 0x11 || mode == 0x13 || mode == 0x19 || mode == 0x1B || mode == 0x1C ||
                             mode == 0x1D || mode == 0x1E || mode == 0x1F;
        if (indexed) {
            EXPECT_EQ(crossed, kCycles[op] + (paysForPageCross(op) ? 1u : 0u)) << "opcode $" << std::hex << op
                                                                                << " across a page";
        }
    }
}

TEST_F(AccurateMachine, BranchesTakeTwoThreeOrFourCycles) {
    struct Case {
        uint16_t at;
        uint8_t op, offset, p;
        uint64_t cycles;
    } cases[] = {
        {0x0500, 0xD0, 0x10, 0x26, 2},  // BNE with Z set: not taken
        {0x0500, 0xF0, 0x10, 0x26, 3},  // BEQ taken, same page
        {0x05F0, 0xF0, 0x20, 0x26, 4},  // taken across a page forwards
        {0x0500, 0xF0, 0xF0, 0x26, 4},  // taken across a page backwards
    };
    for (const Case& c : cases) {
        mem.cpu[c.at] = c.op;
        mem.cpu[c.at + 1] = c.offset;
        cpu.PC = c.at;
        cpu.P = c.p;
        acpu.prevNmiPoll = acpu.prevIrqPoll = 0;
        const uint64_t before = accurateCycles();
        accurateStepInstruction();
        EXPECT_EQ(accurateCycles() - before, c.cycles) << "branch at $" << std::hex << c.at;
    }
}

TEST_F(AccurateMachine, OamDmaTakes513Or514Cycles) {
    // k three-cycle loads, STA $4014, NOP: the DMA runs at the NOP's opcode fetch, on whichever
    // cycle parity the loads left.
    std::set<uint64_t> seen;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < k; ++i) {
            mem.cpu[0x400] = 0xA5;  // LDA $10
            mem.cpu[0x401] = 0x10;
            cpu.PC = 0x0400;
            accurateStepInstruction();
        }
        const uint8_t code[] = {0x8D, 0x14, 0x40, 0xEA};
        std::memcpy(mem.cpu + 0x500, code, sizeof code);
        cpu.PC = 0x0500;
        accurateStepInstruction();
        const uint64_t before = accurateCycles();
        accurateStepInstruction();
        seen.insert(accurateCycles() - before - 2);
    }
    EXPECT_EQ(seen, (std::set<uint64_t>{513, 514}));
}

// The PPU alone, dot by dot: the vertical blank flag rises at dot 1 of line 241 and falls at dot 1
// of line 261; a frame is 341 x 262 dots with rendering off, and with rendering on every other
// frame is one dot shorter.
TEST_F(AccurateMachine, VerticalBlankRisesAtDotOneOfLine241) {
    auto runUntil = [](auto done) {
        for (int i = 0; i < 400000 && !done(); ++i) appuStep1();
    };
    runUntil([] { return appu.vbl != 0; });
    EXPECT_EQ(appu.scanline, 241);
    EXPECT_EQ(appu.dot, 2) << "set while dot 1 was processed";
    const uint64_t firstSet = appu.dots;
    runUntil([] { return appu.vbl == 0; });
    EXPECT_EQ(appu.scanline, 261);
    EXPECT_EQ(appu.dot, 2);
    runUntil([] { return appu.vbl != 0; });
    EXPECT_EQ(appu.dots, firstSet + 341 * 262) << "a frame with rendering off";

    appu.mask = 0x08;
    const uint64_t start = appu.dots;
    for (int frame = 0; frame < 2; ++frame) {
        runUntil([] { return appu.vbl == 0; });
        runUntil([] { return appu.vbl != 0; });
    }
    EXPECT_EQ(appu.dots, start + 2 * 341 * 262 - 1) << "two frames with rendering on";
}

// Each visible line keeps the emphasis bits it began with, for the display; a change in the
// middle of a line shows from the next one.
TEST_F(AccurateMachine, LinesKeepTheEmphasisTheyBeganWith) {
    auto runUntil = [](auto done) {
        for (int i = 0; i < 400000 && !done(); ++i) appuStep1();
    };
    EXPECT_EQ(frameEmphasis, 0) << "none after power-on";
    appu.mask = 0x08 | 0x20;  // background on, red emphasis
    runUntil([] { return appu.scanline == 261; });
    runUntil([] { return appu.scanline == 100 && appu.dot == 128; });
    appu.mask = 0x08 | 0x20 | 0x80;
    runUntil([] { return appu.scanline == 240; });
    EXPECT_EQ(lineEmphasis[0], 0x20);
    EXPECT_EQ(lineEmphasis[100], 0x20);
    EXPECT_EQ(lineEmphasis[101], 0xA0);
    EXPECT_EQ(lineEmphasis[239], 0xA0);
    EXPECT_EQ(frameEmphasis, 0xA0);
    appu.mask = 0x08;
    runUntil([] { return appu.scanline == 261; });
    runUntil([] { return appu.scanline == 240; });
    EXPECT_EQ(frameEmphasis, 0) << "a picture without emphasis says so";
    appu.mask = 0x20;
    runUntil([] { return appu.scanline == 261; });
    runUntil([] { return appu.scanline == 10; });
    accurateStop();
    EXPECT_EQ(frameEmphasis, 0) << "the line machine shows none";
    EXPECT_EQ(lineEmphasis[5], 0);
    accuratePower();
}

TEST_F(AccurateMachine, NmiEntersAfterTheInstructionThatSawTheFlag) {
    appu.ctrl = 0x80;  // NMI on
    uint64_t setAt = 0;
    for (int i = 0; i < 200000; ++i) {
        const bool before = appu.vbl != 0;
        accurateStepInstruction();
        if (!before && appu.vbl) setAt = accurateCycles();
        if (cpu.PC == 0xC100) break;
    }
    ASSERT_EQ(cpu.PC, 0xC100);
    ASSERT_NE(setAt, 0u);
    // The JMP that saw the flag finishes (at most 3 cycles), then the 7-cycle entry.
    const uint64_t after = accurateCycles() - setAt;
    EXPECT_GE(after, 7u);
    EXPECT_LE(after, 10u);
    EXPECT_EQ(appu.scanline, 241);
}

TEST_F(AccurateMachine, ReadingStatusOnTheDotBeforeTheFlagSuppressesIt) {
    for (int i = 0; i < 200000 && !(appu.scanline == 241 && appu.dot == 0); ++i) appuStep1();
    appuStep1();  // the next dot processed is dot 1, the one that would set the flag
    EXPECT_EQ(appu.dot, 1);
    EXPECT_EQ(appuReadRegister(0x2002) & 0x80, 0);
    appuStep1();
    EXPECT_EQ(appu.vbl, 0) << "the read one dot early keeps the flag down for this frame";
}

// A $2002 read may skip the catch-up when the PPU says the dots in between cannot change what
// the read sees. Walked dot by dot over two rendered frames with a sprite-0 hit (line 50), an
// overflow that only the evaluation's misaligned search finds (line 100, eight sprites in range
// and a tile byte read as a Y) and both edges of the vertical blank: wherever it says so for the
// dots ahead, the flags and the frame count there are those of here, and the read does not land
// on the dot that would suppress the flag.
TEST_F(AccurateMachine, StatusReadsSkipTheCatchUpOnlyWhereNothingChanges) {
    for (int k = 0; k < 8; ++k) ASSERT_NE(ppuMap.pattern[k], nullptr);
    for (int i = 16; i < 32; ++i) ppuMap.pattern[0][i] = 0xFF;  // tile 1: opaque
    for (int slot = 0; slot < 4; ++slot) std::memset(ppuMap.nametable[slot], 1, 0x3C0);
    uint8_t* oam = mem.spriteRam;
    std::memset(oam, 0xF0, 256);
    const uint8_t sprite0[4] = {49, 1, 0, 120};
    std::memcpy(oam, sprite0, 4);
    for (int n = 1; n <= 8; ++n) {
        const uint8_t sprite[4] = {99, 1, 0, static_cast<uint8_t>(16 * n)};
        std::memcpy(oam + 4 * n, sprite, 4);
    }
    oam[10 * 4 + 1] = 100;  // sprite 10's tile, which the search after eight sprites reads as a Y
    appu.mask = 0x1E;

    struct Seen {
        uint8_t flags;
        uint32_t frame;
        int position;
    };
    std::vector<Seen> trace;
    struct Claim {
        size_t from, to;
    };
    std::vector<Claim> claims;
    constexpr int kAhead[] = {1, 2, 3, 7, 12, 21, 40, 64, 120, 200, 341, 400, 1000, 5000, 20000, 60000};
    const uint64_t start = appu.dots;
    int hitLine = -1, overflowLine = -1;
    while (appu.dots - start < 2u * 341 * 262) {
        const size_t here = static_cast<size_t>(appu.dots - start);
        trace.push_back({static_cast<uint8_t>(appu.vbl << 2 | appu.spriteZeroHit << 1 | appu.spriteOverflow), appu.frame,
                         appu.scanline * 341 + appu.dot});
        for (int n : kAhead)
            if (appuStatusSteady(appu.dots + static_cast<uint64_t>(n))) claims.push_back({here, here + static_cast<size_t>(n)});
        appuStep1();
        if (appu.spriteZeroHit && hitLine < 0) hitLine = appu.scanline;
        if (appu.spriteOverflow && overflowLine < 0) overflowLine = appu.scanline;
    }
    EXPECT_EQ(hitLine, 50) << "the fixture's sprite-0 hit";
    EXPECT_EQ(overflowLine, 100) << "the fixture's overflow, found while line 100 is evaluated";
    size_t checked = 0;
    for (const Claim& c : claims) {
        if (c.to >= trace.size()) continue;
        checked += 1;
        const Seen& a = trace[c.from];
        const Seen& b = trace[c.to];
        ASSERT_EQ(a.flags, b.flags) << "flags changed between positions " << a.position << " and " << b.position;
        ASSERT_EQ(a.frame, b.frame) << "frame changed between positions " << a.position << " and " << b.position;
        ASSERT_NE(b.position, 241 * 341 + 1) << "a read on the suppressing dot from " << a.position;
    }
    // Polling most of the frame is what the skip is for: it must answer for most positions.
    EXPECT_GT(checked, trace.size()) << "the skip barely ever applies";
}

// The MMC3 counter from rises of A12: a rise counts only after A12 has been low for more than
// three CPU cycles (9 dots, the gap between a line's last prefetch and its first pattern fetch);
// revision A stays quiet when a counter of 0 reloads 0 by itself.
TEST_F(AccurateMachine, Mmc3CounterCountsFilteredA12Rises) {
    struct Case {
        int lowDots;
        bool counts;
    } cases[] = {{2, false}, {4, false}, {9, false}, {10, true}, {40, true}};
    for (const Case& c : cases) {
        ammc3 = AMmc3{};
        ammc3.active = 1;
        ammc3.latch = 5;
        ammc3.counter = 3;
        appu.a12 = 1;
        appuA12(0x0000);
        appu.dots += static_cast<uint64_t>(c.lowDots);
        appuA12(0x1000);
        EXPECT_EQ(ammc3.counter, c.counts ? 2 : 3) << "low for " << c.lowDots << " dots";
        appu.dots += 3;
        appuA12(0x1008);  // staying high clocks nothing more
        EXPECT_EQ(ammc3.counter, c.counts ? 2 : 3);
    }

    struct Revision {
        bool revisionA;
        uint8_t latch, counter, reload;
        bool irq;
    } revisions[] = {
        {false, 0, 0, 0, true},   // B: a counter of 0 reloaded with 0 raises the IRQ
        {true, 0, 0, 0, false},   // A: not when it reloads by itself
        {true, 0, 5, 1, true},    // A: a $C001 reload to 0 does
        {false, 4, 1, 0, true},   // both: decremented to 0
        {true, 4, 1, 0, true},
        {false, 4, 2, 0, false},  // not yet 0
    };
    for (const Revision& r : revisions) {
        ammc3 = AMmc3{};
        ammc3.active = 1;
        ammc3.enabled = 1;
        ammc3.latch = r.latch;
        ammc3.counter = r.counter;
        ammc3.reload = r.reload;
        acpu.boardIrq = 0;
        accurateMmc3RevisionA = r.revisionA ? 1 : 0;
        ammc3Clock();
        EXPECT_EQ(acpu.boardIrq != 0, r.irq) << "revision " << (r.revisionA ? 'A' : 'B') << " latch " << int(r.latch)
                                             << " counter " << int(r.counter);
    }
    accurateMmc3RevisionA = 0;
}

// The board table marks exactly the boards whose reset installs a per-line counter (other than
// the MMC3 boards the accurate machine clocks from A12 and the boards whose cycle counters it
// runs), and those stay on the classic machine.
TEST(AccurateBoards, TheTableMarksTheBoardsThatStayOnTheClassicMachine) {
    int checked = 0;
    for (int i = 0; i < boardCount; ++i) {
        const BoardInfo& b = boardTable[i];
        if (b.mapper == 20) {
            EXPECT_EQ(b.accurateFallback, nullptr) << "the disk system";
            continue;
        }
        bool loaded = false;
        for (const int size : {16, 8, 32, 2}) {
            ImageSpec spec;
            spec.mapper = b.mapper;
            spec.prg16 = size;
            spec.chr8 = b.mapper == 251 ? 256 : size;  // the loader gives mapper 251 256 CHR banks
            if (test::loadTestImage(spec, "board.nes")) {
                loaded = true;
                break;
            }
        }
        ASSERT_TRUE(loaded) << "mapper " << b.mapper;
        const std::set<int> a12Boards = {4,   33,  64,  74,  90,  91,  114, 115, 117, 118, 119,
                                         187, 248, 249, 250, 251, 254, 256, 257};
        const bool mmc3FromA12 = a12Boards.count(b.mapper) != 0;
        const bool lineCounter = hooks.onVisibleLine || hooks.onLineEnd || hooks.onVblankStart;
        EXPECT_EQ(b.accurateFallback != nullptr, lineCounter && !mmc3FromA12 && !aboardCountsCycles())
            << "mapper " << b.mapper;
        EXPECT_EQ(accurateBoardProblem() == nullptr, b.accurateFallback == nullptr) << "mapper " << b.mapper;
        test::unloadTestImage();
        ++checked;
    }
    EXPECT_EQ(checked, boardCount - 1);
}

// The MMC1 takes only the first of two writes on consecutive cycles: INC $E000 completes a bank
// number with its first (unchanged) write, and its second write must not start the next one.
TEST(AccurateBoards, Mmc1IgnoresTheSecondOfConsecutiveWrites) {
    ImageSpec spec;
    spec.mapper = 1;
    spec.prg16 = 8;
    spec.chr8 = 0;
    spec.code = {{0xC000,
                  {0xA9, 0x01, 0x8D, 0x00, 0xE0, 0x8D, 0x00, 0xE0,  // LDA #1 / STA $E000 x2
                   0xA9, 0x00, 0x8D, 0x00, 0xE0, 0x8D, 0x00, 0xE0,  // LDA #0 / STA $E000 x2
                   0xEE, 0x00, 0xE0,                                // INC $E000: writes 15, then 16
                   0xA9, 0x01, 0x8D, 0x00, 0xE0, 0x8D, 0x00, 0xE0,  // LDA #1 / STA $E000 x4
                   0x8D, 0x00, 0xE0, 0x8D, 0x00, 0xE0,              //
                   0x4C, 0x21, 0xC0}}};                             // JMP *
    ASSERT_TRUE(test::loadTestImage(spec, "mmc1.nes"));
    accuratePower();
    for (int i = 0; i < 16; ++i) accurateStepInstruction();
    ASSERT_EQ(cpu.PC, 0xC021);
    // Bits 1, 1, 0, 0 and the 1 of 15 select 16 KB bank 3: 8 KB bank 6 at $8000. Had the second
    // write of INC counted, the last four stores would have selected another bank.
    EXPECT_EQ(test::prgBankInWindow(4), 6);
    accurateStop();
    test::unloadTestImage();
}

TEST(AccurateStates, StatesLoadOnlyOnTheMachineThatSavedThem) {
    ImageSpec spec;
    spec.code = {{0xC000, {0xE6, 0x10, 0x4C, 0x00, 0xC0}}};  // INC $10 / JMP $C000
    const std::string path = test::writeTempFile("states.nes", test::buildImage(spec));
    FrontEnd front;
    Runner runner(front);
    RunnerSettings settings;
    settings.batteryFiles = false;
    settings.cheatFile = false;

    settings.machine = MachineChoice::accurate;
    ASSERT_EQ(runner.open(path, settings), "");
    ASSERT_EQ(runner.machine(), MachineChoice::accurate);
    for (int i = 0; i < 5; ++i) runner.runFrame();
    const std::vector<uint8_t> accurateState = saveStateToBytes();
    // The common layout stays: the CPU memory block at its offset.
    EXPECT_EQ(accurateState[kStateCpuMemoryOffset + 0x10], mem.cpu[0x10]);
    for (int i = 0; i < 3; ++i) runner.runFrame();
    const uint8_t later = mem.cpu[0x10];
    const uint64_t laterCycles = accurateCycles();
    std::string why;
    ASSERT_TRUE(loadStateFromBytes(accurateState.data(), accurateState.size(), &why)) << why;
    for (int i = 0; i < 3; ++i) runner.runFrame();
    EXPECT_EQ(mem.cpu[0x10], later) << "the same three frames again";
    EXPECT_EQ(accurateCycles(), laterCycles);

    settings.machine = MachineChoice::classic;
    ASSERT_EQ(runner.open(path, settings), "");
    runner.runFrame();
    const std::vector<uint8_t> classicState = saveStateToBytes();
    EXPECT_FALSE(loadStateFromBytes(accurateState.data(), accurateState.size(), &why));
    EXPECT_EQ(why, "saved on the accurate machine");

    settings.machine = MachineChoice::accurate;
    ASSERT_EQ(runner.open(path, settings), "");
    EXPECT_FALSE(loadStateFromBytes(classicState.data(), classicState.size(), &why));
    EXPECT_EQ(why, "saved on the classic machine");
    // A damaged accurate block is refused and leaves the machine running as it was: its version
    // word, or a dot count that is not three dots a cycle.
    const size_t block = accurateState.size() - 8 - accurateStateSize();
    for (const size_t at : {block, block + 4 + offsetof(ACpu, dotTarget)}) {
        std::vector<uint8_t> damaged = accurateState;
        damaged[at] ^= 0x01;
        const uint64_t cycles = accurateCycles();
        EXPECT_FALSE(loadStateFromBytes(damaged.data(), damaged.size(), &why)) << "byte " << at - block;
        EXPECT_EQ(accurateCycles(), cycles);
    }
    runner.close();
}

}  // namespace
}  // namespace kaplor
