// The per-scanline frame scheduler: the line step with its interrupt requests, the vertical blank
// and its delayed NMI, the once-per-frame APU interrupt, and the machine's part of one pass of
// the emulation loop.
//
// The machine runs one scanline at a time: the CPU gets a slice of `cyclesPerLine` cycles, then
// scanlineStep() does the line's work and answers with interrupt request bits. A frame is the
// 262 steps of lines 0-261; line 240 ends the picture (frameEnd; frameDone when it was drawn),
// line 241 starts the vertical blank. What a front end does at the end of a picture (input poll,
// presentation, pacing, cheats, hot-key actions) is the runner's (runner/runner.h), between
// runLineSlice() and delayedNmi().
#pragma once

#include <cstdint>

namespace kaplor {

// Interrupt request bits of a line (bits 0-1: 1 IRQ, 2 NMI; 3, an IRQ and a delayed NMI
// together, enters as an IRQ).
enum LineRequest : int {
    kRequestIrq = 1,
    kRequestNmi = 2,
};

// The emulation loop's running cycle balance: what the last cpuRun left (0 or a negative
// overshoot, positive when a run was cut short), less the cost of interrupt entries.
extern int32_t lineCarry;

// Whether the current frame is drawn (1) or only probed for sprite-0 timing (0). Re-armed to 1 by
// every CPU reset; the runner's frame-skip decision sets it at the end of each picture.
extern int32_t renderThisFrame;
// The delayed vblank NMI: every other frame the NMI is entered after a 9-cycle run instead of
// right after line 241. nmiDelayThisFrame alternates 1, 0, 1, ...
extern int32_t nmiDelayPending;
extern int32_t nmiDelayThisFrame;

// Set by the step of line 240 (frameEnd always, frameDone when the frame was drawn); cleared at
// the start of every step.
extern int32_t frameDone;
extern int32_t frameEnd;
// Frames ended (line 240 steps) since the program started; for logs and headless runs.
extern uint32_t framesRun;

// The step of the current scanline; returns interrupt request bits.
int scanlineStep();

// One pass of the loop, machine side. Starts a loop (lineCarry = 0):
void beginLineLoop();
// 1-2: the CPU slice of the line (a sprite DMA owes 513 cycles: whole lines of it keep the CPU
// idle, and the line in which it runs out gives the CPU only what is left), then the line step.
// Returns the step's request bits.
int runLineSlice();
// 6: the delayed NMI (status bit 7 has been visible for a few cycles before it is entered).
// Returns `request` with the NMI added when it is due.
int delayedNmi(int request);
// 8: interrupt entry for request bits 0-1, and its cycle cost.
void enterInterrupt(int request);

}  // namespace kaplor
