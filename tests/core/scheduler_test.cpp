// The frame scheduler: the line step's request bits, the vertical blank and its delayed NMI, the
// frame interrupt, frame skipping and pacing, the CPU slice with the sprite-DMA stall.
#include <gtest/gtest.h>

#include <vector>

#include "boards/mapper.h"
#include "core/emulation.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "input/pads.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

int presented = 0;
void countPresent() { ++presented; }
int vblankCalls = 0;
void countVblank() { ++vblankCalls; }
int visibleIrqLine = -1;
int irqOnLine(int line) { return line == visibleIrqLine; }
int alwaysIrq() { return 1; }
int feeds = 0;
void countFeed() { ++feeds; }

const std::vector<uint8_t> kSpin = {0x4C, 0x00, 0xC0};  // C000: JMP $C000

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override { load({{0xC000, kSpin}}); }

    void load(std::vector<std::pair<uint16_t, std::vector<uint8_t>>> code) {
        ImageSpec spec{.prg16 = 1, .chr8 = 1};
        spec.code = std::move(code);
        ASSERT_TRUE(loadTestImage(spec));
        setFrameSkip(1, 5);
        frameTicks = 0;
        framesEmulated = 0;
        skippedInRow = 0;
        actionWord = 0;
        displayPresent = nullptr;
        presented = 0;
        vblankCalls = 0;
        setInputSources(false, false);
        clearFrontEndLog();
        beginEmulationLoop();
    }

    void TearDown() override {
        displayPresent = nullptr;
        soundFeedHook = nullptr;
        soundFeedOn = 0;
        eventClose(tickEvent);
        unloadTestImage();
    }

    // Steps line `line` on its own.
    static int stepLine(int line) {
        state.scanline = line;
        return scanlineStep();
    }
};

// True once the 6502 interpreter is built (the placeholder runs no instructions).
bool interpreterBuilt() {
    const int32_t before = cycleCounter;
    cpuRun(1);
    return cycleCounter != before;
}

}  // namespace

TEST_F(Scheduler, VblankNmiAlternatesDelayedAndImmediate) {
    for (const bool nmiOn : {true, false}) {
        SCOPED_TRACE(nmiOn ? "NMI enabled" : "NMI disabled");
        resetCpu();
        mem.cpu[0x2000] = nmiOn ? 0x80 : 0x00;
        for (int frame = 0; frame < 4; ++frame) {
            mem.cpu[0x2002] = 0;
            nmiDelayPending = 0;
            const int req = stepLine(241);
            EXPECT_EQ(mem.cpu[0x2002] & 0x80, 0x80) << frame;  // vblank flag on either kind of frame
            if (frame % 2 == 0) {
                // Delayed frame (the first after a reset): no NMI from the step; the loop adds it.
                EXPECT_EQ(req & 3, 0);
                EXPECT_EQ(nmiDelayPending, 1);
            } else {
                EXPECT_EQ(req & 3, nmiOn ? kRequestNmi : 0);
                EXPECT_EQ(nmiDelayPending, 0);
            }
        }
    }
}

TEST_F(Scheduler, FrameInterruptAtLine233AndItsExceptions) {
    const struct {
        uint8_t write4017;
        int mapper;
        uint32_t crc;
        bool irq;
    } cases[] = {
        {0x00, 0, 0, true},           {0x40, 0, 0, false},          {0x80, 0, 0, false},
        {0x00, 20, 0, false},         {0x00, 0, 0x322C9B09, false}, {0x00, 0, 0x88053D25, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "$4017=" << int(c.write4017) << " mapper " << c.mapper << " crc "
                                        << std::hex << c.crc);
        rom.mapper = c.mapper;
        rom.crc = c.crc;
        cpuMap.writeHandler[4](0x4017, c.write4017);
        cpu.P = 0x24;
        EXPECT_EQ(stepLine(232) & 3, 0);
        EXPECT_EQ(stepLine(233) & 3, c.irq ? kRequestIrq : 0);
        EXPECT_EQ(stepLine(234) & 3, 0);
        // One image has its P cleared before the interrupt.
        EXPECT_EQ(cpu.P, c.crc == 0x88053D25 ? 0 : 0x24);
    }
}

TEST_F(Scheduler, WrapAfterLine261ClearsVblankAndSpriteZero) {
    mem.cpu[0x2002] = 0xE5;
    stepLine(260);
    EXPECT_EQ(state.scanline, 261);
    EXPECT_EQ(mem.cpu[0x2002], 0xE5);
    stepLine(261);
    EXPECT_EQ(state.scanline, 0);
    EXPECT_EQ(mem.cpu[0x2002], 0x25);
    // A line number outside the frame (a damaged state) wraps instead of running away.
    stepLine(5000);
    EXPECT_EQ(state.scanline, 0);
}

TEST_F(Scheduler, BoardLineHooksRequestIrqAndReplaceTheNmi) {
    hooks.onVisibleLine = irqOnLine;
    visibleIrqLine = 100;
    EXPECT_EQ(stepLine(99), 0);
    EXPECT_EQ(stepLine(100), kRequestIrq);
    visibleIrqLine = 240;  // not a visible line: never asked
    EXPECT_EQ(stepLine(240) & 3, 0);
    hooks.onVisibleLine = nullptr;

    // An IRQ from onLineEnd at line 241 of an immediate frame replaces the NMI.
    mem.cpu[0x2000] = 0x80;
    nmiDelayThisFrame = 0;
    hooks.onLineEnd = alwaysIrq;
    EXPECT_EQ(stepLine(241) & 3, kRequestIrq);
    hooks.onLineEnd = nullptr;
}

TEST_F(Scheduler, Line240PollsPresentsAndChecksCommands) {
    displayPresent = countPresent;
    hooks.onVblankStart = countVblank;
    mem.cpu[0x4016] = 0x43;
    EXPECT_EQ(stepLine(240), 0);
    EXPECT_EQ(frameEnd, 1);
    EXPECT_EQ(frameDone, 1);
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(vblankCalls, 1);
    EXPECT_EQ(mem.cpu[0x4016], 0x41);  // bit 1 cleared once per frame
    EXPECT_EQ(state.scanline, 241);

    // Other lines clear the frame flags and do none of it.
    stepLine(241);
    EXPECT_EQ(frameEnd, 0);
    EXPECT_EQ(frameDone, 0);
    EXPECT_EQ(presented, 1);

    // A hot key fired in the poll: request bit 3.
    InputMap map = defaultInputMap();
    map.hotKeys[kHotSlotUp] = 0x70;
    setInputMap(map);
    setInputSources(true, false);
    keyboardSnapshot[0x70] = 0x80;
    EXPECT_EQ(stepLine(240), kRequestAction);
    EXPECT_EQ(actionWord, 0x200);
    keyboardSnapshot[0x70] = 0;

    // Pause: the action word becomes the pause bit.
    ensureCommandEvent();
    emuCommand = kCommandPause;
    eventSet(commandEvent);
    EXPECT_EQ(stepLine(240), kRequestAction);
    EXPECT_EQ(actionWord, 4);
    // Resume is not acted on here; the signal is consumed.
    emuCommand = kCommandResume;
    eventSet(commandEvent);
    EXPECT_EQ(stepLine(240), 0);
    EXPECT_FALSE(eventTest(commandEvent));
    // Stop returns at once and leaves the line where it is.
    emuCommand = kCommandStop;
    eventSet(commandEvent);
    EXPECT_EQ(stepLine(240), kRequestStop);
    EXPECT_EQ(state.scanline, 240);
    hooks.onVblankStart = nullptr;
}

TEST_F(Scheduler, StopCommandDuringAFrameEndsTheLoopAtLine240) {
    state.scanline = 17;
    emuCommand = kCommandStop;
    eventSet(commandEvent);
    int passes = 0;
    while (!emulationPass()) ASSERT_LT(++passes, 300);
    EXPECT_EQ(passes, 240 - 17);
    EXPECT_EQ(state.scanline, 240);
    EXPECT_EQ(frameEnd, 1);
}

TEST_F(Scheduler, FixedSkipThreeDrawsOneFrameInThree) {
    displayPresent = countPresent;
    setFrameSkip(3, 5);
    std::vector<int> drawn;
    for (int f = 0; f < 10; ++f) {
        ASSERT_TRUE(runOneFrame());
        drawn.push_back(frameDone);
    }
    // The first frame after setFrameSkip is drawn and re-arms the counter; from then on one in
    // three.
    EXPECT_EQ(drawn, (std::vector<int>{1, 1, 0, 0, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(presented, 4);
}

TEST_F(Scheduler, AutomaticSkipOnAFarTooSlowMachineDrawsEverySixthFrame) {
    setFrameSkip(0, 5);
    frameTicks = 1000;
    std::vector<int> drawn;
    for (int f = 0; f < 19; ++f) {
        ASSERT_TRUE(runOneFrame());
        drawn.push_back(frameDone);
        const bool drawsNext = renderThisFrame == 1;
        if (drawsNext) {
            EXPECT_EQ(framesEmulated, frameTicks) << "backlog dropped at frame " << f;
        }
        frameTicks += 10;  // the ticks run away from the machine
    }
    std::vector<int> expected(19, 0);
    for (int f = 0; f < 19; f += 6) expected[f] = 1;
    EXPECT_EQ(drawn, expected);
}

TEST_F(Scheduler, AutomaticSkipDrawsInStepAndWaitsForTheTickWhenAhead) {
    setFrameSkip(0, 5);
    eventCreate(tickEvent);
    // In step with the ticks: drawn, no wait.
    frameTicks = 1;
    eventSet(tickEvent);
    ASSERT_TRUE(runOneFrame());
    EXPECT_EQ(renderThisFrame, 1);
    EXPECT_TRUE(eventTest(tickEvent));  // left alone
    // Ahead of the ticks: drawn, and the step waits for (consumes) the next tick.
    eventSet(tickEvent);
    ASSERT_TRUE(runOneFrame());
    EXPECT_EQ(renderThisFrame, 1);
    EXPECT_EQ(framesEmulated, 2);
    EXPECT_FALSE(eventTest(tickEvent));
    // Behind by one: skipped.
    frameTicks = 4;
    ASSERT_TRUE(runOneFrame());
    EXPECT_EQ(renderThisFrame, 0);
    EXPECT_EQ(skippedInRow, 1);
}

TEST_F(Scheduler, PacingTicksEvery17MsAndFeedsSoundEvery5Ms) {
    eventCreate(tickEvent);
    soundFeedHook = countFeed;
    feeds = 0;
    frameSkip = 0;
    frameTicks = 0;
    // Start just before the millisecond counter wraps: the comparisons must not stall there.
    const uint32_t start = 0xFFFFFFF0u;
    nextTickTime = soundFeedTime = start;
    soundFeedOn = 1;
    for (uint32_t ms = 0; ms <= 51; ++ms) pacingTick(start + ms);
    EXPECT_EQ(frameTicks, 4);  // at 0, 17, 34, 51
    EXPECT_EQ(nextTickTime, start + 68);
    EXPECT_EQ(feeds, 10);  // at 5, 10, ... 50
    EXPECT_TRUE(eventTest(tickEvent));

    // A late timer catches up one tick per call, from the previous due time.
    pacingTick(start + 120);
    pacingTick(start + 121);
    EXPECT_EQ(frameTicks, 6);
    EXPECT_EQ(nextTickTime, start + 102);

    // Fixed modes count ticks without signalling; no feed while sound is off.
    frameSkip = 2;
    soundFeedOn = 0;
    eventTest(tickEvent);
    const int feedsBefore = feeds;
    pacingTick(start + 200);
    EXPECT_EQ(frameTicks, 7);
    EXPECT_FALSE(eventTest(tickEvent));
    EXPECT_EQ(feeds, feedsBefore);
}

TEST_F(Scheduler, InterruptEntryChargesTheNextSlice) {
    // A stall longer than the line keeps the CPU out of it, so lineCarry moves only by the
    // interrupt's charge.
    const struct {
        uint32_t crc;
        int32_t charge;
    } cases[] = {{0, 6}, {0x098C672A, 21}, {0xBFC7A2E9, 0}};
    for (const auto& c : cases) {
        rom.crc = c.crc;
        frameIrqEnabled = 1;
        state.scanline = 233;
        state.dmaStall = 400;
        lineCarry = 0;
        EXPECT_FALSE(emulationPass());
        EXPECT_EQ(lineCarry, -c.charge) << std::hex << c.crc;
    }
}

TEST_F(Scheduler, StallCoveringWholeLinesKeepsTheCpuIdle) {
    if (!interpreterBuilt()) GTEST_SKIP() << "needs the 6502 interpreter";
    // C000: NOP x4, LDA #$02, STA $4014 (14 cycles: the DMA starts with 100 cycles of the line
    // left), then JMP to itself.
    load({{0xC000, {0xEA, 0xEA, 0xEA, 0xEA, 0xA9, 0x02, 0x8D, 0x14, 0x40, 0x4C, 0x09, 0xC0}}});
    mem.cpu[0x0200] = 0x77;
    cycleCounter = 0;
    ASSERT_FALSE(emulationPass());
    EXPECT_EQ(cycleCounter, 14);
    EXPECT_EQ(state.dmaStall, 413);
    EXPECT_EQ(cpuStopRequest, 0);
    EXPECT_EQ(mem.spriteRam[0], 0x77);
    for (const int32_t left : {299, 185, 71}) {
        ASSERT_FALSE(emulationPass());
        EXPECT_EQ(state.dmaStall, left);
        EXPECT_EQ(cycleCounter, 14) << "the CPU stays idle while the stall covers the line";
    }
    ASSERT_FALSE(emulationPass());
    EXPECT_EQ(state.dmaStall, -43);
    const int32_t ran = cycleCounter - 14;
    EXPECT_GE(ran, 43);
    EXPECT_LT(ran, 43 + 7);
    EXPECT_EQ(lineCarry, 43 - ran);  // the overshoot carries into the next line
    // The following line runs a full slice again.
    const int32_t before = cycleCounter;
    ASSERT_FALSE(emulationPass());
    EXPECT_GE(cycleCounter - before, 114 + lineCarry - 7);
}

TEST_F(Scheduler, DelayedNmiIsEnteredNineCyclesIntoTheVblank) {
    if (!interpreterBuilt()) GTEST_SKIP() << "needs the 6502 interpreter";
    // C000: LDA #$80, STA $2000 twice (NMI on; the first $80 after a reset is stored as 0);
    // C008: LDA $2002, BPL C008, STA $10 (the flag was seen); C00F: LDA $2002, BMI C00F (until
    // it clears), JMP C008.
    // NMI at C100: LDA $10, STA $0300,X, INX, LDA #0, STA $10, RTI.
    load({{0xC000, {0xA9, 0x80, 0x8D, 0x00, 0x20, 0x8D, 0x00, 0x20, 0xAD, 0x02, 0x20, 0x10, 0xFB, 0x85, 0x10,
                    0xAD, 0x02, 0x20, 0x30, 0xFB, 0x4C, 0x08, 0xC0}},
          {0xC100, {0xA5, 0x10, 0x9D, 0x00, 0x03, 0xE8, 0xA9, 0x00, 0x85, 0x10, 0x40}},
          {0xFFFA, {0x00, 0xC1}}});
    int32_t cyclesAt241[2] = {};
    for (int frame = 0; frame < 2; ++frame) {
        while (state.scanline != 241) ASSERT_FALSE(emulationPass());
        const int32_t before = cycleCounter;
        ASSERT_FALSE(emulationPass());
        cyclesAt241[frame] = cycleCounter - before;
        EXPECT_EQ(cpu.PC, 0xC100) << "NMI entered at the end of the line-241 pass, frame " << frame;
    }
    // Frame 0 (delayed) ran 9 more cycles inside the vblank before the NMI.
    // (The slices themselves differ by a few cycles of carried overshoot.)
    EXPECT_GE(cyclesAt241[0] - cyclesAt241[1], 6);
    // In the delayed frame the program saw the vblank flag before its NMI handler ran; in the
    // immediate one it did not.
    while (state.scanline != 0) ASSERT_FALSE(emulationPass());
    EXPECT_EQ(mem.cpu[0x0300] & 0x80, 0x80);
    EXPECT_EQ(mem.cpu[0x0301], 0x00);
}

TEST_F(Scheduler, Mapper118TakesItsIrqWithTheIFlagSet) {
    if (!interpreterBuilt()) GTEST_SKIP() << "needs the 6502 interpreter";
    load({{0xC000, kSpin}, {0xC200, {0x4C, 0x00, 0xC2}}, {0xFFFE, {0x00, 0xC2}}});
    for (const int mapper : {0, 118}) {
        resetCpu();
        rom.mapper = mapper;
        cpu.P = 0x24;  // I set
        frameIrqEnabled = 1;
        state.scanline = 233;
        state.dmaStall = 400;  // no CPU run in this pass: PC moves only by the interrupt
        ASSERT_FALSE(emulationPass());
        EXPECT_EQ(cpu.PC, mapper == 118 ? 0xC200 : 0xC000) << "mapper " << mapper;
    }
}
