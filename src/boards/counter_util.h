// Small pieces shared by the boards with interrupt counters: the cycle-to-line divisor, wrap-safe
// counter arithmetic, the shared counter words and the pattern-data runs that two boards keep in
// their state blocks. The mirroring decodes they use are in boards/mirroring.h.
#pragma once

#include <cstdint>

#include "boards/mirroring.h"
#include "core/machine.h"
#include "core/state_stream.h"
#include "ppu/ppu.h"

namespace kaplor {

// True while the program has the background or the sprites switched on ($2001 bits 3-4); the
// MMC3-style counters only move while the PPU fetches patterns.
inline bool renderingOn() { return (mem.cpu[0x2001] & 0x18) != 0; }

// Counters move by one per line; a value a state file put far out of range must not overflow.
inline int32_t decrementWrapping(int32_t c) { return static_cast<int32_t>(static_cast<uint32_t>(c) - 1u); }
inline int32_t incrementWrapping(int32_t c) { return static_cast<int32_t>(static_cast<uint32_t>(c) + 1u); }

// A 16-bit CPU-cycle count written by the program, turned into lines.
int32_t cyclesToLines(int32_t high, int32_t low);

// The line step shared by mappers 65, 69, 83 and 90: while enabled, the counter drops to 0; the
// step after that reloads 255, disables the counter and requests an interrupt.
int downCounter255Step();

// The power-on shared by mappers 65, 69 and 83: 114 cycles a line, first 16 KB at $8000, last
// 16 KB at $C000, the first 8 KB of CHR, `write` on $8000-$FFFF and downCounter255Step after
// each line.
void startLineCounterBoard(void (*write)(uint16_t, uint8_t));

// Five counter words that several state blocks keep in this order: irqEnabled, `second`
// (irqCyclesPerLine or irqMode, by board), irqCounter, irqCountLow, irqCountHigh.
void saveCounterWords(StateWriter& out, int32_t second);
void loadCounterWords(StateReader& in, int32_t& second);

// The eight 1 KB pattern windows' bytes, window by window from $0000 (8 KB). The reader runs
// before the window pointers are rebuilt, so it writes through the offsets and sources of the
// loaded memory map; a window whose offset lies outside its block is skipped.
void savePatternWindows(StateWriter& out);
void loadPatternWindows(StateReader& in);

// Exchanges the four pattern windows of $0000-$0FFF with those of $1000-$1FFF, each with its
// offset and source.
void swapPatternHalves();

// Maps 1 KB of the PPU memory block at byte `offset` (pattern RAM or a nametable area) into
// pattern window `window`.
void mapPatternVideo(int window, int32_t offset);

}  // namespace kaplor
