// PPU registers, video memory and nametable arrangements.
#pragma once

#include <cstdint>

#include "core/state_stream.h"

namespace kaplor {

// Pixel value stored in the frame buffer for each colour number, and the palette RAM entries
// translated through it (entry 0 is the backdrop).
extern uint8_t ColourLut[64];
extern uint8_t PaletteColours[32];

// The colour emphasis bits ($2001 bits 5-7: red, green, blue) in effect as each visible line of
// the last picture began, and their union over the picture (0: no line emphasised). Only the
// accurate machine shows emphasis; the line machine leaves both 0.
extern uint8_t lineEmphasis[240];
extern uint8_t frameEmphasis;

uint8_t ppuReadRegister(uint16_t address);
void ppuWriteRegister(uint16_t address, uint8_t value);
void ppuWriteVram(uint16_t address, uint8_t value);
// Recomputes all 32 palette colours from palette RAM (after a state load or a new ColourLut).
void ppuRebuildPaletteColours();
// Clears the PPU values that a CPU reset re-arms (repeated-address detector, first $2000 write).
void ppuResetDetector();
// Those two values (a save state leaves them out), for in-memory machine snapshots
// (core/machine_snapshot.h).
void ppuWriteExtras(StateWriter& out);
void ppuReadExtras(StateReader& in);

// One pixel row down in a scroll address (bits 0-4 coarse X, 5-9 coarse Y, 10-11 nametable,
// 12-14 fine Y). Leaving tile row 29 wraps to row 0 of the vertically adjacent nametable; rows 30
// and 31 (attribute bytes read as tiles) wrap to row 0 of the same nametable.
inline uint16_t ppuFineYStep(uint16_t a) {
    uint32_t v = (a & 0x7FFFu) + 0x1000u;
    if (v & 0x8000u) {
        const uint32_t row = ((v >> 5) & 31u) + 1;
        v &= ~(0x8000u | 0x03E0u);
        if (row == 30)
            v ^= 0x0800u;
        else
            v |= (row & 31u) << 5;
    }
    return static_cast<uint16_t>(v);
}

// Per-line operations called by the frame scheduler.
void ppuStartFrame();            // line 0 of every frame: renderAddr = tempAddr
void ppuDrawLine(int line);      // lines 0-239 of a drawn frame
void ppuProbeLine(int line);     // lines 0-239 of a skipped frame: sprite-0 test only
// sprites8: at most eight sprites drawn per line. display8: show all 240 lines instead of
// blanking the top and bottom eight.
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
