// Bandai 74161 board (mapper 70): one latch with 16 KB PRG at $8000 (bits 4-6), 8 KB CHR (bits
// 0-3) and a mirroring bit. Images marked four-screen in the header are the variant wired for
// horizontal/vertical mirroring; the others select one screen.
#include "boards/boards.h"
#include "boards/latch_util.h"
#include "ppu/ppu.h"

namespace kaplor {

namespace {

void writeBandai70(uint16_t, uint8_t value) {
    const bool bit7 = (value & 0x80) != 0;
    if (headerFourScreen()) {
        if (bit7)
            mirrorHorizontal();
        else
            mirrorVertical();
    } else if (bit7) {
        mirrorScreenB();
    } else {
        mirrorScreenA();
    }
    mapPrg16(0, (value >> 4) & 7);
    mapChr8(value & 0x0F);
}

}  // namespace

void resetBandai70() {
    layoutFirstLast16();
    mapChrRomIfPresent();
    setWriteHandlers(8, 15, writeBandai70);
}

}  // namespace kaplor
