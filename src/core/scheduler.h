// The per-scanline frame scheduler: the line step with its request bits, the vertical blank and
// its delayed NMI, the once-per-frame APU interrupt, frame skipping and frame pacing.
//
// The machine runs one scanline at a time: the CPU gets a slice of `cyclesPerLine` cycles, then
// scanlineStep() does the line's work and answers with request bits that the emulation loop
// (core/emulation.h) acts on. A frame is the 262 steps of lines 0-261; line 240 ends the picture
// (input poll, presentation, frame-skip decision, command check), line 241 starts the vertical
// blank.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/event.h"

namespace kaplor {

// Request bits returned by scanlineStep().
enum LineRequest : int {
    kRequestIrq = 1,     // bits 0-1 = 1
    kRequestNmi = 2,     // bits 0-1 = 2
    kRequestStop = 4,    // a stop command from the user interface
    kRequestAction = 8,  // actionWord holds a pending action
};

// The emulation loop's running cycle balance: what the last cpuRun left (0 or a negative
// overshoot, positive when a run was cut short), less the cost of interrupt entries.
extern int32_t lineCarry;

// Frame-skip state: whether the current frame is drawn, and the fixed-skip counter (frames still
// to skip). Both are re-armed by every CPU reset.
extern int32_t renderThisFrame;
extern int32_t fixedSkipCounter;
// The delayed vblank NMI: every other frame the NMI is entered after a 9-cycle run instead of
// right after line 241. nmiDelayThisFrame alternates 1, 0, 1, ...
extern int32_t nmiDelayPending;
extern int32_t nmiDelayThisFrame;

// 0 = automatic; N = 1..10: draw one frame in N. Also changed by the frame-skip hot keys. Read by
// the pacing timer's thread.
extern std::atomic<int32_t> frameSkip;
// Automatic mode: most frames skipped in a row.
extern int32_t maxAutoSkip;
// Automatic mode: frames counted against the timer's ticks, and skipped frames in a row.
extern int32_t framesEmulated;
extern int32_t skippedInRow;
// Timer ticks since pacing started (one every 17 ms), written by the pacing timer.
extern std::atomic<int32_t> frameTicks;
// Millisecond times of the next frame tick and of the last sound feed (pacing timer's).
extern uint32_t nextTickTime;
extern uint32_t soundFeedTime;
// Signalled at every tick in automatic mode; open while pacing runs.
extern AutoResetEvent tickEvent;
// 1 while the sound output wants to be fed every 5 ms; set by the sound output.
extern std::atomic<int32_t> soundFeedOn;
// Called on the pacing timer's thread every 5 ms while soundFeedOn is set (sound output's).
extern void (*soundFeedHook)();

// Set by the step of line 240 (frameEnd always, frameDone when the frame was presented);
// cleared at the start of every step.
extern int32_t frameDone;
extern int32_t frameEnd;
// Frames ended (line 240 steps) since the program started; for logs and headless runs.
extern uint32_t framesRun;

// Presents the finished frame (the display's; null when headless). Called at line 240 of every
// drawn frame on the emulation thread.
extern void (*displayPresent)();

// The pending hot-key action, one bit (core/emulation.h has the bits). Each writer replaces the
// whole word.
extern int32_t actionWord;

// The emulation command from the user interface: the sender stores emuCommand, then signals
// commandEvent. Commands: 1 stop, 2 pause, 3 resume.
enum EmuCommand : int32_t { kCommandStop = 1, kCommandPause = 2, kCommandResume = 3 };
extern AutoResetEvent commandEvent;
extern std::atomic<int32_t> emuCommand;

// Creates the emulation command event when it does not exist yet.
void ensureCommandEvent();

// The step of the current scanline; returns request bits.
int scanlineStep();

void setFrameSkip(int32_t mode, int32_t maximum);

// Start and stop the 1 ms pacing timer (frame ticks and sound feed).
void startPacing();
void stopPacing();
// One call of the pacing timer at millisecond time `now` (the timer thread's work).
void pacingTick(uint32_t now);

}  // namespace kaplor
