// Nametable arrangements and the power-on pattern and nametable layout.
#include "core/machine.h"
#include "core/rom_image.h"
#include "ppu/ppu.h"

namespace kaplor {

static void arrange(int a0, int a1, int a2, int a3) {
    const int areas[4] = {a0, a1, a2, a3};
    for (int n = 0; n < 4; ++n) {
        state.ntOffset[n] = 0x2000 + areas[n] * 0x400;
        state.ntFromRom[n] = 0;
        ppuMap.nametable[n] = mem.ppu + state.ntOffset[n];
    }
}

void mirrorHorizontal() { arrange(0, 0, 1, 1); }
void mirrorVertical() { arrange(0, 1, 0, 1); }
void mirrorScreenA() { arrange(0, 0, 0, 0); }
void mirrorScreenB() { arrange(1, 1, 1, 1); }
void mirrorScreenC() { arrange(2, 2, 2, 2); }
void mirrorScreenD() { arrange(3, 3, 3, 3); }
void mirrorHorizontalSwapped() { arrange(1, 1, 0, 0); }
void mirrorVerticalSwapped() { arrange(1, 0, 1, 0); }
void mirrorFourScreen() { arrange(0, 1, 2, 3); }

void ppuInitBanks() {
    for (int k = 0; k < 8; ++k) {
        state.chrOffset[k] = k * kPatternWindowSize;
        state.chrFromRom[k] = 0;
        ppuMap.pattern[k] = mem.ppu + state.chrOffset[k];
    }
    mirrorFourScreen();
    if (rom.mirroring == 1)
        mirrorHorizontal();
    else if (rom.mirroring == 2)
        mirrorVertical();
}

}  // namespace kaplor
