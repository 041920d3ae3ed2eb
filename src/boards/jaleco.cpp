// Jaleco latch boards: JF-17 style (mapper 72), JF-13 with sampled voices (86), the CHR latches
// of mappers 87 and 101, and JF-19 (92).
#include "boards/boards.h"
#include "boards/latch_util.h"
#include "ppu/ppu.h"

namespace kaplor {

// The sampled-voice player of the JF-13 board's speech chip; takes the command byte written to
// $7000 (bits 4-5 the action, bits 0-3 the sample number).
void jalecoVoicePlay(int sample);

namespace {

// Mapper 72: bit 7 loads the 16 KB bank at $8000 from the value, else bit 6 loads the 8 KB CHR
// bank from it.
void writeJf17(uint16_t, uint8_t value) {
    if (value & 0x80)
        mapPrg16(0, value);
    else if (value & 0x40)
        mapChr8(value);
}

// Mapper 86: $6000 selects 32 KB PRG (bits 4-5) and 8 KB CHR (bit 6 as CHR bit 2, bits 0-1);
// $7000 drives the speech chip. The board is hard-wired vertical.
void writeJf13(uint16_t address, uint8_t value) {
    mirrorVertical();
    switch (address & 0xF000) {
        case 0x6000:
            mapPrg32((value >> 4) & 3);
            mapChr8(((value & 0x40) >> 4) | (value & 3));
            break;
        case 0x7000:
            jalecoVoicePlay(value);
            break;
        default:
            break;
    }
}

// Mapper 87: 8 KB CHR from bit 1 of a write anywhere in $6000-$FFFF.
void writeChrLatch87(uint16_t, uint8_t value) { mapChr8((value >> 1) & 1); }

// Mapper 92: bit 6 loads the 8 KB CHR bank, else bit 7 loads the 16 KB bank at $C000.
void writeJf19(uint16_t, uint8_t value) {
    if (value & 0x40)
        mapChr8(value);
    else if (value & 0x80)
        mapPrg16(2, value);
}

// Mapper 101: 8 KB CHR from a write anywhere in $6000-$FFFF.
void writeChrLatch101(uint16_t, uint8_t value) { mapChr8(value); }

void resetLatchBoard(int firstPage, WriteHandler handler, bool first32 = false) {
    if (first32)
        layoutFirst32();
    else
        layoutFirstLast16();
    mapChrRomIfPresent();
    setWriteHandlers(firstPage, 15, handler);
}

}  // namespace

void resetJalecoJf17() { resetLatchBoard(8, writeJf17); }
void resetJalecoJf13() { resetLatchBoard(6, writeJf13); }
void resetJalecoChr87() { resetLatchBoard(6, writeChrLatch87); }
void resetJalecoJf19() { resetLatchBoard(8, writeJf19, true); }
void resetJalecoChr101() { resetLatchBoard(6, writeChrLatch101); }

}  // namespace kaplor
