// The accurate machine: a cycle-exact 2A03 CPU and APU and a dot-by-dot 2C02 PPU that run the
// same loaded image (memory blocks, CPU and PPU windows, board handlers) as the line-based
// machine of core/scheduler.h. The runner chooses one of the two at each game start.
//
// One CPU cycle is one bus access; every cycle advances the PPU three dots and the APU one
// cycle, so register reads and writes land on the exact dot. (The PPU runs behind and catches up
// whenever the CPU could see a difference: at its registers, at board writes, before the dots
// where its NMI output or the picture end may change, and every cycle while an MMC3 counter is
// near its IRQ.) Interrupt lines are polled at the end of every cycle, and an instruction takes
// the interrupt that was pending at the end of its second-to-last cycle.
//
// Boards: a board without line hooks runs as it is (its PRG/CHR windows, handlers and the
// onPpuAddress hook, which sees every pattern fetch). The MMC3 family's counter is replaced by
// one clocked from rises of PPU A12, and the counters that the chips clock by CPU cycles (the
// Konami VRCs, FME-7, Namco 163, Bandai, Irem, Jaleco, J.Y., Sunsoft-3, the disk system's timer
// and drive and others) by ones that count the accurate CPU's cycles (accurate_boards.cpp). A
// board marked in the board table, or one whose counter is only modelled per line, cannot run
// here: accurateBoardProblem() says why, and the runner keeps that game on the line machine
// (today no board of the table is marked).
//
// A waiting loop whose passes repeat exactly is not run pass by pass: the frame runner counts
// such passes up to the next moment anything outside the CPU can change (accurateIdleCycles()).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/state_stream.h"

namespace kaplor {

// Nonzero while the accurate machine drives the loaded image (set by accuratePower, cleared by
// accurateStop). Save states carry a block of their own while it is set.
extern int32_t accurateActive;
// The MMC3 revision whose counter is modelled: 0 = revision B (an IRQ whenever the counter is 0
// after a clock), 1 = revision A (no IRQ when a counter of 0 is reloaded with 0 by itself).
extern int32_t accurateMmc3RevisionA;

// After resetMachine(): nullptr when the loaded board runs on the accurate machine, else a short
// reason ("its IRQ counter is modelled per scanline only").
const char* accurateBoardProblem();
// Power-on: CPU, PPU and APU in their power-on states, the CPU at the reset vector. Call after
// resetMachine() (which maps the board); sets accurateActive.
void accuratePower();
// The reset button: the CPU reset sequence, the APU silenced, the PPU's reset registers cleared;
// RAM, cartridge RAM and the board keep their contents.
void accurateReset();
// Leaves the accurate machine (the line machine runs next).
void accurateStop();

// Runs until the PPU starts line 240 (the end of the picture). Sets frameEnd and framesRun, and
// frameDone when renderThisFrame was 1 (the frame buffer then holds the whole picture).
void accurateRunFrame();
// Runs one instruction (or one interrupt entry). For the trace command and tests.
void accurateStepInstruction();
// CPU cycles since power-on.
uint64_t accurateCycles();
// Cycles since power-on that the frame runner counted without running them: the passes of
// waiting loops that repeat the pass before them exactly (a statistic for tests and benchmarks).
uint64_t accurateIdleCycles();

// The PPU's position, for tests: scanline 0-261 (261 = pre-render) and dot 0-340.
int accuratePpuScanline();
int accuratePpuDot();

// The accurate machine's registers and timing (CPU, PPU, APU, board counter), the block that a
// save state carries after the board's block. Read checks sizes and ranges; false leaves the
// machine unchanged.
void accurateWriteState(StateWriter& out);
size_t accurateStateSize();
bool accurateReadState(const uint8_t* data, size_t size);
// Copies the PPU's scroll registers and scanline into the line machine's state block, so that
// the common part of a save state shows them.
void accurateSyncCommonState();

}  // namespace kaplor
