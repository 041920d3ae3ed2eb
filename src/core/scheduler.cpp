// The line step and the machine's part of the emulation loop.
#include "core/scheduler.h"

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "cpu/cpu.h"
#include "ppu/ppu.h"

namespace kaplor {

int32_t lineCarry = 0;
int32_t renderThisFrame = 1;
int32_t nmiDelayPending = 0;
int32_t nmiDelayThisFrame = 1;
int32_t frameDone = 0;
int32_t frameEnd = 0;
uint32_t framesRun = 0;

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
// Interrupt entry costs these many cycles of the next slice; two images are timed differently.
constexpr int32_t kInterruptCost = 6;
constexpr uint32_t kCrcInterruptCost21 = 0x098C672A;
constexpr uint32_t kCrcInterruptCostFree = 0xBFC7A2E9;
// On the delayed frames the NMI is entered after this many cycles of the vertical blank.
constexpr int32_t kDelayedNmiCycles = 9;

int scanlineStep() {
    frameDone = 0;
    frameEnd = 0;
    int req = 0;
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
        // The pads are polled by the runner once this step is over; no board reads them here.
        if (hooks.onVblankStart) hooks.onVblankStart();
        mem.cpu[0x4016] &= static_cast<uint8_t>(~2);
        if (renderThisFrame == 1) frameDone = 1;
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

    return req;
}

void beginLineLoop() { lineCarry = 0; }

int runLineSlice() {
    if (state.dmaStall > 0) {
        state.dmaStall -= state.cyclesPerLine;
        if (state.dmaStall < 0) lineCarry = cpuRun(-state.dmaStall);
    } else {
        lineCarry += state.cyclesPerLine;
        lineCarry = cpuRun(lineCarry);
        if (cpuStopRequest) {
            // A $4014 write ended the run: the rest of the line that was not run, or the
            // overshoot, counts toward the stall.
            cpuStopRequest = 0;
            if (lineCarry > 0)
                state.dmaStall -= lineCarry;
            else
                state.dmaStall += lineCarry;
        }
    }
    return scanlineStep();
}

int delayedNmi(int request) {
    if (nmiDelayPending) {
        if (state.dmaStall <= 0) cpuRun(kDelayedNmiCycles);
        nmiDelayPending = 0;
        if (mem.cpu[kPpuControl] & 0x80) request |= kRequestNmi;
    }
    return request;
}

void enterInterrupt(int request) {
    if (!(request & 3)) return;
    // The mapper-118 games expect their line interrupt to be taken whatever the I flag says.
    if (rom.mapper == 118) cpu.P &= static_cast<uint8_t>(~0x04);
    cpuInterrupt(request & 3);
    if (rom.crc == kCrcInterruptCost21)
        lineCarry -= 21;
    else if (rom.crc != kCrcInterruptCostFree)
        lineCarry -= kInterruptCost;
}

}  // namespace kaplor
