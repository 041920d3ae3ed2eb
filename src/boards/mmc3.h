// The parts of the MMC3 that its derived boards share: the two bank-layout operations, the start
// state, the data register, the "direct" register path of the boards that keep no R0-R7, the
// scanline counter and the 25-byte state block.
#pragma once

#include <cstdint>

#include "boards/mapper.h"
#include "core/state_stream.h"

namespace kaplor {

// How a board's counter registers differ from the MMC3's (flags for mmc3CounterWrite).
enum : int {
    kMmc3CounterPlain = 0,
    kMmc3OffReloads = 1,    // $E000 also copies the latch into the counter
    kMmc3LatchReloads = 2,  // a latch write while the counter is off copies it into the counter
};

// The four counter registers. `reg` is the written address as the board decodes it: $C000
// (counter), $C001 (latch), $E000 (off) or $E001 (on); any other value names no counter register
// and is ignored.
// A machine that clocks the counter itself (from PPU A12) takes the four registers with the
// chip's own meaning instead; null while the line machine runs.
extern void (*mmc3CounterOverride)(uint16_t reg, uint8_t v);
// The same registers handed to such a machine alone, for boards whose own decode keeps the line
// machine's counter differently.
inline void mmc3CounterHandOff(uint16_t reg, uint8_t v) {
    if (mmc3CounterOverride) mmc3CounterOverride(reg, v);
}
inline void mmc3CounterWrite(uint16_t reg, uint8_t v, int flags) {
    if (mmc3CounterOverride) {
        mmc3CounterOverride(reg, v);
        return;
    }
    switch (reg) {
    case 0xC000: regs.irqCounter = v; break;
    case 0xC001:
        regs.irqLatch = v;
        if ((flags & kMmc3LatchReloads) && !regs.irqEnabled) regs.irqCounter = regs.irqLatch;
        break;
    case 0xE000:
        regs.irqEnabled = 0;
        if (flags & kMmc3OffReloads) regs.irqCounter = regs.irqLatch;
        break;
    case 0xE001: regs.irqEnabled = 1; break;
    default: break;
    }
}

// 1 KB CHR bank count used to reduce CHR register values: the CHR ROM's, or the 8 banks of
// pattern RAM for an image without CHR ROM.
int mmc3ChrCount();
// Second-to-last 8 KB PRG bank.
int mmc3SecondLastBank();

// PRG layout from R6/R7. Mode 0: $8000 R6, $A000 R7, $C000 second-to-last, $E000 last;
// mode 1: $8000 second-to-last, $A000 R7, $C000 R6, $E000 last.
void mmc3UpdatePrg(int mode);
// CHR layout from R0-R5. Mode 0: R0/R1 as 2 KB at $0000/$0800, R2-R5 as 1 KB at $1000-$1C00;
// mode 1: the two halves exchanged.
void mmc3UpdateChr(int mode);
// The same layout from 32-bit registers (boards whose CHR registers are wider than a byte).
void mmc3UpdateChrWide(int mode, const int32_t wide[6]);

// command 0, R6 0, R7 1, PRG mode 0, R0-R5 = 0, 2, 4, 5, 6, 7 and the CHR layout in mode 0 when
// the image has CHR ROM (otherwise the pattern RAM becomes writable); the counter disabled.
void mmc3StartState();
// The CHR half of that start: R0-R5 = 0, 2, 4, 5, 6, 7 (mmc3StartChrRegs), then the mode-0 CHR
// layout with CHR ROM, or writable pattern RAM without it.
void mmc3StartChrRegs();
void mmc3StartChr();

// The MMC3 data register: stores R0-R7 by command & 7 (R0/R1 even) and applies both layouts
// with the command's mode bits (mapping only the windows of the register written).
void mmc3DataWrite(uint8_t v);
// The MMC3 command register: command = v, then both layouts (re-applied only where a mode bit
// changed; the other windows already show their layout).
void mmc3CommandWrite(uint8_t v);

// The scanline counter: clocked once per visible line while rendering is on and the counter is
// enabled; reloaded from the latch at the start of vertical blank.
int mmc3ClockCounter(int line);
void mmc3ReloadCounter();
// Installs both counter slots.
void mmc3InstallCounter();

// The 25-byte MMC3 state block: command, R6, R7 and the two bytes after them, R0-R7, then
// irqEnabled, irqCounter, irqLatch.
void mmc3SaveBlock(StateWriter& out);
void mmc3LoadBlock(StateReader& in);
// The reset tail of most MMC3 boards: `write` on CPU pages firstPage-15, the counter slots and
// the board's state slots (mmc3SaveBlock/mmc3LoadBlock for the plain MMC3 block).
void mmc3InstallBoard(void (*write)(uint16_t, uint8_t), void (*save)(StateWriter&),
                      void (*load)(StateReader&), int firstPage = 8);
// The pieces of that block that the derived boards' own blocks reuse: the 5-byte head (command,
// R6, R7, R0, R1) and the counter's three 32-bit words (irqEnabled, irqCounter, irqLatch).
void mmc3SaveHead(StateWriter& out);
void mmc3LoadHead(StateReader& in);
void mmc3SaveCounter(StateWriter& out);
void mmc3LoadCounter(StateReader& in);

// --- the direct variant -----------------------------------------------------------------------
// A command write: with `prgFollows`, the second-to-last bank goes to $C000 (bit 6 clear) or
// $8000 (bit 6 set); a change of bit 7 exchanges the pattern halves; command = v & $C7.
void mmc3DirectCommand(uint8_t v, bool prgFollows);
// Where a CHR register of the direct variant lands: first pattern window and window count (2
// for R0/R1, 1 for R2-R5), by the register index and command bit 7. Returns false for R6/R7.
bool mmc3DirectChrTarget(int reg, int& window, int& count);
// A data write of the direct variant for register `reg` (0-7) with the plain CHR ROM mapping:
// CHR bank v mod n (bit 0 cleared for 2 KB), R6 at $8000 (or $C000 while command bit 6 is set),
// R7 at $A000. PRG registers are skipped unless `prgFollows`.
void mmc3DirectData(int reg, uint8_t v, bool prgFollows);
// Only the PRG half of mmc3DirectData.
void mmc3DirectPrg(int reg, uint8_t v);

}  // namespace kaplor
