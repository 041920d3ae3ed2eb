// Discrete-logic boards: NROM and the single-latch boards.
#include "boards/boards.h"
#include "boards/mapper.h"
#include "core/machine.h"

namespace kaplor {

// Mapper 0: 16 or 32 KB of PRG (L layout: first 16 KB at $8000, last at $C000), 8 KB of CHR ROM
// or CHR RAM. No registers: writes to $8000-$FFFF go nowhere.
void resetNrom() {
    regs.prgWindow[0] = 0;
    regs.prgWindow[1] = 0x2000;
    regs.prgWindow[2] = static_cast<int32_t>(mem.prgSize) - 0x4000;
    regs.prgWindow[3] = static_cast<int32_t>(mem.prgSize) - 0x2000;
    mapInitialChr();
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = writeNothing;
}

}  // namespace kaplor
