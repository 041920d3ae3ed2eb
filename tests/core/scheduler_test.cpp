// The frame scheduler: the line step's request bits, the vertical blank and its delayed NMI, the
// frame interrupt, the CPU slice with the sprite-DMA stall; and the runner's end of a picture:
// input poll, presentation, frame skipping, pacing and commands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "input/pads.h"
#include "runner/runner.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

int vblankCalls = 0;
void countVblank() { ++vblankCalls; }
int visibleIrqLine = -1;
int irqOnLine(int line) { return line == visibleIrqLine; }
int alwaysIrq() { return 1; }

// What the runner asks of its front end, in order: 'k' keyboard read (the input poll), 'p'
// presented frame.
class RecordingFrontEnd : public FrontEnd {
public:
    std::atomic<int> presented{0};
    std::string calls;
    void presentFrame() override {
        ++presented;
        calls += 'p';
    }
    void readKeyboard(uint8_t keys[256]) override {
        calls += 'k';
        FrontEnd::readKeyboard(keys);
    }
};
// The board's hooks at the end of a picture join the same record: 'v' vblank start, 'e' the end
// of the line-240 step.
std::string* callRecord = nullptr;
void recordVblank() {
    if (callRecord) *callRecord += 'v';
}
int recordLineEnd() {
    if (callRecord && state.scanline == 241) *callRecord += 'e';
    return 0;
}

const std::vector<uint8_t> kSpin = {0x4C, 0x00, 0xC0};  // C000: JMP $C000

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override { load({{0xC000, kSpin}}); }

    void load(std::vector<std::pair<uint16_t, std::vector<uint8_t>>> code) {
        ImageSpec spec{.prg16 = 1, .chr8 = 1};
        spec.code = std::move(code);
        runner.close();
        unloadTestImage();  // whatever another test left loaded
        RunnerSettings settings;
        settings.saveDir = tempDir();
        settings.cheatFile = false;
        settings.skip = {1, 5};
        // Opening resets the machine, draws the next frame, turns input off and starts a loop.
        ASSERT_EQ(runner.open(writeTempFile("test.nes", buildImage(spec)), settings), "");
        front.presented = 0;
        front.calls.clear();
        vblankCalls = 0;
    }

    void TearDown() override {
        runner.close();
        hooks.onVisibleLine = nullptr;
        hooks.onVblankStart = nullptr;
        hooks.onLineEnd = nullptr;
        callRecord = nullptr;
        front.clearKeyboard();
        setInputMap(defaultInputMap());
        setInputSources(false, false);
        eventClose(runner.pacer().tickEvent);
    }

    // Steps line `line` on its own.
    static int stepLine(int line) {
        state.scanline = line;
        return scanlineStep();
    }

    // One pass of the loop's machine side: the CPU slice and the line step, the delayed NMI and
    // interrupt entry (the runner's end-of-picture work after line 240 touches none of these).
    static void machinePass() {
        int request = runLineSlice();
        request = delayedNmi(request);
        enterInterrupt(request);
    }

    // Waits (bounded) until `done` holds; false when it never did.
    template <typename F>
    static bool waitUntil(F done) {
        for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }

    FramePacer& pacer() { return runner.pacer(); }

    RecordingFrontEnd front;
    Runner runner{front};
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

TEST_F(Scheduler, Line240EndsThePictureThenTheRunnerPollsPresentsAndChecksCommands) {
    hooks.onVblankStart = countVblank;
    mem.cpu[0x4016] = 0x43;
    EXPECT_EQ(stepLine(240), 0);
    EXPECT_EQ(frameEnd, 1);
    EXPECT_EQ(frameDone, 1);
    EXPECT_EQ(vblankCalls, 1);
    EXPECT_EQ(mem.cpu[0x4016], 0x41);  // bit 1 cleared once per frame
    EXPECT_EQ(state.scanline, 241);
    // The step itself neither polls nor presents: the runner does, once the step is over.
    EXPECT_EQ(front.calls, "");

    // Other lines clear the frame flags and do none of it.
    stepLine(241);
    EXPECT_EQ(frameEnd, 0);
    EXPECT_EQ(frameDone, 0);
    EXPECT_EQ(vblankCalls, 1);

    // The end of a picture: the board's vblank hook and line-end hook of the line-240 step, then
    // the input poll, then the presentation; once per picture.
    hooks.onVblankStart = recordVblank;
    hooks.onLineEnd = recordLineEnd;
    callRecord = &front.calls;
    ASSERT_TRUE(runner.runFrame());
    EXPECT_EQ(front.calls, "vekp");
    EXPECT_EQ(front.presented, 1);
    EXPECT_EQ(frameEnd, 1);
    EXPECT_EQ(state.scanline, 241);
    callRecord = nullptr;

    // A hot key fired in the poll: its action is carried out at the end of that picture.
    InputMap map = defaultInputMap();
    map.hotKeys[kHotSlotUp] = 0x70;
    setInputMap(map);
    setInputSources(true, false);
    keyboardSnapshot[0x70] = 0x80;
    ASSERT_EQ(runner.emulator().saveSlot, 0);
    ASSERT_TRUE(runner.runFrame());
    EXPECT_EQ(runner.emulator().saveSlot, 1);  // the slot-up action, 0x200
    EXPECT_EQ(std::string(runner.log.message), "Real Time Save Slot 1");
    keyboardSnapshot[0x70] = 0;

    // Commands reach the thread at the end of a picture: a pause is taken there, and so is a stop.
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return front.presented > 4; }));
    runner.pause();
    EXPECT_EQ(frameEnd, 1);
    EXPECT_EQ(state.scanline, 241);
    const int atPause = front.presented;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(front.presented, atPause);
    runner.resume();
    ASSERT_TRUE(waitUntil([&] { return front.presented > atPause + 2; }));
    runner.stop();
    // The stop leaves the machine after the step of line 240 (the next line is 241).
    EXPECT_EQ(frameEnd, 1);
    EXPECT_EQ(state.scanline, 241);
}

namespace {

// The stop test's thread is held inside the step of line 17 until the stop has been sent.
std::atomic<int> stopPhase{0};  // 0 before line 17, 1 held there, 2 let go
std::atomic<bool> stopAsked{false};
std::atomic<int> linesAfterRelease{0};
FramePacer* pacerOfStopTest = nullptr;

int holdAtLine17(int line) {
    if (line == 17 && stopPhase == 0) {
        stopPhase = 1;
        // stop() ends the pacing (closing its tick event) right before it sends the command.
        for (int i = 0; i < 5000 && !(stopAsked && !eventIsOpen(pacerOfStopTest->tickEvent)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stopPhase = 2;
    }
    return 0;
}

int countLinesAfterRelease() {
    if (stopPhase == 2) ++linesAfterRelease;
    return 0;
}

}  // namespace

TEST_F(Scheduler, StopCommandDuringAFrameEndsTheLoopAtLine240) {
    stopPhase = 0;
    stopAsked = false;
    linesAfterRelease = 0;
    pacerOfStopTest = &pacer();
    hooks.onVisibleLine = holdAtLine17;
    hooks.onLineEnd = countLinesAfterRelease;
    runner.start();
    ASSERT_TRUE(waitUntil([] { return stopPhase.load() == 1; }));
    stopAsked = true;
    runner.stop();
    EXPECT_EQ(stopPhase, 2);
    // The stop sent during line 17 ends the loop at the end of the picture: the steps of lines
    // 17 to 240 all ran, and nothing after them.
    EXPECT_EQ(linesAfterRelease, 240 - 17 + 1);
    // The step of line 240 is over when the loop ends: the next line is 241.
    EXPECT_EQ(state.scanline, 241);
    EXPECT_EQ(frameEnd, 1);
}

TEST_F(Scheduler, FixedSkipThreeDrawsOneFrameInThree) {
    runner.setFrameSkip({3, 5});
    std::vector<int> drawn;
    for (int f = 0; f < 10; ++f) {
        ASSERT_TRUE(runner.runFrame());
        drawn.push_back(frameDone);
    }
    // The first frame after setFrameSkip is drawn and re-arms the counter; from then on one in
    // three.
    EXPECT_EQ(drawn, (std::vector<int>{1, 1, 0, 0, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(front.presented, 4);
}

TEST_F(Scheduler, AutomaticSkipOnAFarTooSlowMachineDrawsEverySixthFrame) {
    runner.setFrameSkip({0, 5});
    pacer().frameTicks = 1000;
    std::vector<int> drawn;
    for (int f = 0; f < 19; ++f) {
        ASSERT_TRUE(runner.runFrame());
        drawn.push_back(frameDone);
        const bool drawsNext = renderThisFrame == 1;
        if (drawsNext) {
            EXPECT_EQ(pacer().framesEmulated, pacer().frameTicks) << "backlog dropped at frame " << f;
        }
        pacer().frameTicks += 10;  // the ticks run away from the machine
    }
    std::vector<int> expected(19, 0);
    for (int f = 0; f < 19; f += 6) expected[f] = 1;
    EXPECT_EQ(drawn, expected);
}

TEST_F(Scheduler, AutomaticSkipDrawsInStepAndWaitsForTheTickWhenAhead) {
    runner.setFrameSkip({0, 5});
    eventCreate(pacer().tickEvent);
    // In step with the ticks: drawn, no wait.
    pacer().frameTicks = 1;
    eventSet(pacer().tickEvent);
    ASSERT_TRUE(runner.runFrame());
    EXPECT_EQ(renderThisFrame, 1);
    EXPECT_TRUE(eventTest(pacer().tickEvent));  // left alone
    // Ahead of the ticks: drawn, and the step waits for (consumes) the next tick.
    eventSet(pacer().tickEvent);
    ASSERT_TRUE(runner.runFrame());
    EXPECT_EQ(renderThisFrame, 1);
    EXPECT_EQ(pacer().framesEmulated, 2);
    EXPECT_FALSE(eventTest(pacer().tickEvent));
    // Behind by one: skipped.
    pacer().frameTicks = 4;
    ASSERT_TRUE(runner.runFrame());
    EXPECT_EQ(renderThisFrame, 0);
    EXPECT_EQ(pacer().skippedInRow, 1);
}

TEST_F(Scheduler, PacingTicksAtTheFrameRateAndFeedsSoundEvery5Ms) {
    FramePacer& p = pacer();
    eventCreate(p.tickEvent);
    p.soundFeeds = 0;
    p.frameSkip = 0;
    p.frameTicks = 0;
    // Start just before the millisecond counter wraps: the comparisons must not stall there.
    const uint32_t start = 0xFFFFFFF0u;
    p.reset(start);
    p.soundFeedOn = 1;
    for (uint32_t ms = 0; ms <= 51; ++ms) p.tick(start + ms);
    EXPECT_EQ(p.frameTicks, 4);  // due at 0, 16.6, 33.3 and 49.9 ms
    EXPECT_EQ(p.nextTickDue, 4 * FramePacer::kFramePeriodNs);
    EXPECT_EQ(p.soundFeeds, 10u);  // at 5, 10, ... 50
    EXPECT_TRUE(eventTest(p.tickEvent));

    // A late timer catches up one tick per call, from the previous due time.
    p.tick(start + 120);
    p.tick(start + 121);
    EXPECT_EQ(p.frameTicks, 6);
    EXPECT_EQ(p.nextTickDue, 6 * FramePacer::kFramePeriodNs);

    // Fixed modes count ticks without signalling; no feed while sound is off.
    p.frameSkip = 2;
    p.soundFeedOn = 0;
    eventTest(p.tickEvent);
    const uint32_t feedsBefore = p.soundFeeds;
    p.tick(start + 200);
    EXPECT_EQ(p.frameTicks, 7);
    EXPECT_FALSE(eventTest(p.tickEvent));
    EXPECT_EQ(p.soundFeeds, feedsBefore);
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
        machinePass();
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
    machinePass();
    EXPECT_EQ(cycleCounter, 14);
    EXPECT_EQ(state.dmaStall, 413);
    EXPECT_EQ(cpuStopRequest, 0);
    EXPECT_EQ(mem.spriteRam[0], 0x77);
    for (const int32_t left : {299, 185, 71}) {
        machinePass();
        EXPECT_EQ(state.dmaStall, left);
        EXPECT_EQ(cycleCounter, 14) << "the CPU stays idle while the stall covers the line";
    }
    machinePass();
    EXPECT_EQ(state.dmaStall, -43);
    const int32_t ran = cycleCounter - 14;
    EXPECT_GE(ran, 43);
    EXPECT_LT(ran, 43 + 7);
    EXPECT_EQ(lineCarry, 43 - ran);  // the overshoot carries into the next line
    // The following line runs a full slice again.
    const int32_t before = cycleCounter;
    machinePass();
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
        while (state.scanline != 241) machinePass();
        const int32_t before = cycleCounter;
        machinePass();
        cyclesAt241[frame] = cycleCounter - before;
        EXPECT_EQ(cpu.PC, 0xC100) << "NMI entered at the end of the line-241 pass, frame " << frame;
    }
    // Frame 0 (delayed) ran 9 more cycles inside the vblank before the NMI.
    // (The slices themselves differ by a few cycles of carried overshoot.)
    EXPECT_GE(cyclesAt241[0] - cyclesAt241[1], 6);
    // In the delayed frame the program saw the vblank flag before its NMI handler ran; in the
    // immediate one it did not.
    while (state.scanline != 0) machinePass();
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
        machinePass();
        EXPECT_EQ(cpu.PC, mapper == 118 ? 0xC200 : 0xC000) << "mapper " << mapper;
    }
}
