// PPU register front end (minimal until the picture processor lands): register bytes are stored
// in the CPU memory block, and palette colours follow palette RAM.
#include "core/machine.h"
#include "ppu/ppu.h"

namespace kaplor {

uint8_t ColourLut[64];
uint8_t PaletteColours[32];

uint8_t ppuReadRegister(uint16_t address) {
    if ((address & 7) == 2) return mem.cpu[0x2002];
    return 0;
}

void ppuWriteRegister(uint16_t address, uint8_t value) {
    if (address <= 0x2003) mem.cpu[address] = value;
    else if (address > 0x2007) mem.cpu[address] = value;
}

void ppuWriteVram(uint16_t, uint8_t) {}

void ppuRebuildPaletteColours() {
    for (int i = 0; i < 32; ++i) PaletteColours[i] = ColourLut[mem.ppu[0x3F00 + i] & 0x3F];
}

void ppuResetDetector() {}

void ppuStartFrame() { state.renderAddr = state.tempAddr; }
void ppuDrawLine(int) {}
void ppuProbeLine(int) {}
void ppuSetOptions(bool, bool) {}

}  // namespace kaplor
