// Small pieces shared by the boards without an interrupt counter: the recurring power-on layouts
// and handler installation. Every mapping still goes through the helpers of boards/mapper.h.
#pragma once

#include "boards/mapper.h"
#include "boards/mirroring.h"
#include "core/machine.h"
#include "core/rom_image.h"

namespace kaplor {

// Installs `handler` as the write handler of CPU pages first..last (4 KB each).
inline void setWriteHandlers(int first, int last, WriteHandler handler) {
    for (int p = first; p <= last; ++p) cpuMap.writeHandler[p] = handler;
}

// First 16 KB at $8000, last 16 KB at $C000.
inline void layoutFirstLast16() {
    mapPrg16(0, 0);
    mapPrg16(2, prgBanks16() - 1);
}

// First 32 KB at $8000-$FFFF.
inline void layoutFirst32() { mapPrg32(0); }

// First 8 KB of CHR ROM when the image has some; without CHR ROM the pattern windows stay on
// video memory and pattern writes stay dropped.
inline void mapChrRomIfPresent() {
    if (mem.chrRom) mapChr8(0);
}

// Pattern windows stay on video memory, which the program fills.
inline void useChrRam() { state.chrRamWritable = 1; }

// The header's four-screen bit, which several boards read as a board variant flag.
inline bool headerFourScreen() { return rom.fourScreen != 0; }

}  // namespace kaplor
