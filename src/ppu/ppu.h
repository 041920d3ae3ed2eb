// PPU registers, video memory and nametable arrangements.
#pragma once

#include <cstdint>

namespace kaplor {

// Pixel value stored in the frame buffer for each colour number, and the palette RAM entries
// translated through it (entry 0 is the backdrop).
extern uint8_t ColourLut[64];
extern uint8_t PaletteColours[32];

uint8_t ppuReadRegister(uint16_t address);
void ppuWriteRegister(uint16_t address, uint8_t value);
void ppuWriteVram(uint16_t address, uint8_t value);
void ppuRebuildPaletteColours();
// Clears the PPU values that a CPU reset re-arms (repeated-address detector, first $2000 write).
void ppuResetDetector();

// Per-line operations called by the frame scheduler.
void ppuStartFrame();            // line 0 of every frame: renderAddr = tempAddr
void ppuDrawLine(int line);      // lines 0-239 of a drawn frame
void ppuProbeLine(int line);     // lines 0-239 of a skipped frame: sprite-0 test only
void ppuSetOptions(bool sprites8, bool display8);

// Pattern windows on video memory, four distinct nametables, then the header's mirroring.
void ppuInitBanks();

// Nametable arrangements: each sets all four nametable windows onto video memory areas.
void mirrorHorizontal();         // A A B B
void mirrorVertical();           // A B A B
void mirrorScreenA();            // A A A A
void mirrorScreenB();            // B B B B
void mirrorScreenC();            // C C C C
void mirrorScreenD();            // D D D D
void mirrorHorizontalSwapped();  // B B A A
void mirrorVerticalSwapped();    // B A B A
void mirrorFourScreen();         // A B C D

}  // namespace kaplor
