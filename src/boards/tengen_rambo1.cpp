// Tengen RAMBO-1 (mapper 64): an MMC3 relative with directly mapped banks, two extra 1 KB CHR
// registers for a "full 1 KB" mode and an 8 KB PRG register for $C000. It has no PRG or CHR modes
// of the MMC3 kind; its counter is the MMC3 scanline counter.
#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "boards/mmc3.h"
#include "core/machine.h"

namespace kaplor {

namespace {

uint8_t full1k;  // command bit 5: registers 0 and 1 map single 1 KB banks; 8 and 9 fill the gaps

void dataWrite(uint8_t v) {
    switch (regs.command & 0x0F) {
    case 0:
        mapChr1(0, v);
        if (!full1k) mapChr1(1, v + 1);
        break;
    case 1:
        mapChr1(2, v);
        if (!full1k) mapChr1(3, v + 1);
        break;
    case 2:
    case 3:
    case 4:
    case 5: mapChr1(4 + (regs.command & 0x0F) - 2, v); break;
    case 6: mapPrg8(0, v); break;
    case 7: mapPrg8(1, v); break;
    case 8: mapChr1(1, v); break;
    case 9: mapChr1(3, v); break;
    case 15: mapPrg8(2, v); break;
    default: break;
    }
}

void write(uint16_t a, uint8_t v) {
    switch (a) {
    case 0x8000:
        regs.command = v & 0xCF;
        full1k = (v >> 5) & 1;
        break;
    case 0x8001: dataWrite(v); break;
    case 0xA000: mirrorHv(v); break;
    default: mmc3CounterWrite(a & 0xF7FF, v, kMmc3OffReloads); break;  // $C000-$E801
    }
}

void save(StateWriter& out) {
    out.u8(regs.command);
    out.u8(full1k);
    mmc3SaveCounter(out);
}

void load(StateReader& in) {
    regs.command = in.u8();
    full1k = in.u8();
    mmc3LoadCounter(in);
}

}  // namespace

void resetRambo1() {
    full1k = 0;
    const int last = prgBanks8() - 1;
    for (int s = 0; s < 4; ++s) mapPrg8(s, last);
    mapInitialChr();
    mmc3InstallBoard(write, save, load);
}

}  // namespace kaplor
