// The line step and frame pacing.
#include "core/scheduler.h"

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "cpu/cpu.h"
#include "input/pads.h"
#include "platform/clock.h"
#include "platform/periodic_timer.h"
#include "ppu/ppu.h"

namespace kaplor {

int32_t lineCarry = 0;
int32_t renderThisFrame = 1;
int32_t fixedSkipCounter = 0;
int32_t nmiDelayPending = 0;
int32_t nmiDelayThisFrame = 1;
std::atomic<int32_t> frameSkip{0};
int32_t maxAutoSkip = 5;
int32_t framesEmulated = 0;
int32_t skippedInRow = 0;
std::atomic<int32_t> frameTicks{0};
uint32_t nextTickTime = 0;
uint32_t soundFeedTime = 0;
AutoResetEvent tickEvent;
std::atomic<int32_t> soundFeedOn{0};
void (*soundFeedHook)() = nullptr;
int32_t frameDone = 0;
int32_t frameEnd = 0;
uint32_t framesRun = 0;
void (*displayPresent)() = nullptr;
int32_t actionWord = 0;
AutoResetEvent commandEvent;
std::atomic<int32_t> emuCommand{0};

static PeriodicTimer pacingTimer;

// CPU memory block bytes of the PPU registers.
constexpr uint16_t kPpuControl = 0x2000;
constexpr uint16_t kPpuStatus = 0x2002;

// Images whose programs misbehave when the APU frame interrupt is entered.
constexpr uint32_t kCrcNoFrameIrq = 0x322C9B09;
// Image whose frame interrupt is entered with P cleared first.
constexpr uint32_t kCrcFrameIrqClearsP = 0x88053D25;

constexpr int kLinesPerFrame = 262;
constexpr int kLastVisibleLine = 239;
constexpr int kPictureEndLine = 240;
constexpr int kVblankLine = 241;
constexpr int kFrameIrqLine = 233;
constexpr uint32_t kTickWaitLimitMs = 100;
constexpr uint32_t kFrameTickMs = 17;
constexpr uint32_t kSoundFeedMs = 5;

void ensureCommandEvent() {
    if (!eventIsOpen(commandEvent)) eventCreate(commandEvent);
}

void setFrameSkip(int32_t mode, int32_t maximum) {
    frameSkip = mode;
    maxAutoSkip = maximum;
    renderThisFrame = 1;
    fixedSkipCounter = 0;
}

// Chooses whether the next frame is drawn. Fixed modes never wait; the automatic mode keeps the
// emulated frames level with the 17 ms ticks, waiting when ahead and skipping when behind.
static void decideNextFrame() {
    const int32_t mode = frameSkip;
    if (mode >= 1) {
        if (fixedSkipCounter == 0) {
            renderThisFrame = 1;
            fixedSkipCounter = mode - 1;
        } else {
            renderThisFrame = 0;
            fixedSkipCounter -= 1;
        }
        return;
    }
    framesEmulated += 1;
    const int32_t ticks = frameTicks;
    if (framesEmulated == ticks) {
        skippedInRow = 0;
        renderThisFrame = 1;
    } else if (framesEmulated > ticks) {
        skippedInRow = 0;
        renderThisFrame = 1;
        eventWait(tickEvent, kTickWaitLimitMs);
    } else {
        skippedInRow += 1;
        if (skippedInRow > maxAutoSkip) {
            // Far too slow: draw anyway and drop the backlog.
            skippedInRow = 0;
            renderThisFrame = 1;
            framesEmulated = ticks;
        } else {
            renderThisFrame = 0;
        }
    }
}

int scanlineStep() {
    frameDone = 0;
    frameEnd = 0;
    int req = 0;
    int actions = 0;
    int commands = 0;
    const int line = state.scanline;

    if (line == 0) ppuStartFrame();

    if (line >= 0 && line <= kLastVisibleLine) {
        if (hooks.onVisibleLine && hooks.onVisibleLine(line)) req = kRequestIrq;
        if (renderThisFrame == 1)
            ppuDrawLine(line);
        else
            ppuProbeLine(line);
    }

    if (line == kPictureEndLine) {
        frameEnd = 1;
        framesRun += 1;
        actions = pollInput();
        if (hooks.onVblankStart) hooks.onVblankStart();
        mem.cpu[0x4016] &= static_cast<uint8_t>(~2);
        if (renderThisFrame == 1) {
            if (displayPresent) displayPresent();
            frameDone = 1;
        }
        decideNextFrame();
        if (eventTest(commandEvent)) {
            const int32_t command = emuCommand;
            // A stop leaves the line as it is: the loop ends with scanline still 240.
            if (command == kCommandStop) return kRequestStop;
            if (command == kCommandPause) {
                actionWord = 4;
                commands = kRequestAction;
            }
        }
    }

    if (line == kVblankLine) {
        if (nmiDelayThisFrame == 1) {
            mem.cpu[kPpuStatus] |= 0x80;
            nmiDelayPending = 1;
        } else {
            if (mem.cpu[kPpuControl] & 0x80) req = kRequestNmi;
            mem.cpu[kPpuStatus] |= 0x80;
        }
        nmiDelayThisFrame = 1 - nmiDelayThisFrame;
    }

    if (line == kFrameIrqLine && frameIrqEnabled && rom.mapper != 20 && rom.crc != kCrcNoFrameIrq) {
        if (rom.crc == kCrcFrameIrqClearsP) cpu.P = 0;
        req = kRequestIrq;
    }

    // ">=" rather than "==": a scanline outside 0-261 (from a damaged state file) wraps at once
    // instead of counting up for ever without ending a frame.
    state.scanline += 1;
    if (state.scanline >= kLinesPerFrame || state.scanline < 0) {
        state.scanline = 0;
        mem.cpu[kPpuStatus] &= 0x3F;
    }

    if (hooks.onLineEnd && hooks.onLineEnd()) req = kRequestIrq;

    return req | actions | commands;
}

void pacingTick(uint32_t now) {
    if (soundFeedOn && millisecondsSince(now, soundFeedTime) >= kSoundFeedMs) {
        soundFeedTime += kSoundFeedMs;
        if (soundFeedHook) soundFeedHook();
    }
    // Late calls catch up: the next due time advances from the previous one, not from now.
    if (timeReached(now, nextTickTime)) {
        nextTickTime += kFrameTickMs;
        frameTicks += 1;
        if (frameSkip == 0) eventSet(tickEvent);
    }
}

static void pacingTimerCallback(void*) { pacingTick(clockMilliseconds()); }

void startPacing() {
    stopPacing();
    frameTicks = 0;
    framesEmulated = 0;
    skippedInRow = 0;
    nextTickTime = soundFeedTime = clockMilliseconds();
    eventCreate(tickEvent);
    timerStart(pacingTimer, 1, pacingTimerCallback, nullptr);
}

void stopPacing() {
    timerStop(pacingTimer);
    eventClose(tickEvent);
}

}  // namespace kaplor
