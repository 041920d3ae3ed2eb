// Helpers for the counter-board tests: CPU-side writes and reads through the handler tables, the
// line slots called as the frame scheduler calls them, and window snapshots.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/state_stream.h"
#include "support/test_image.h"

namespace kaplor::test {

// A CPU write as the interpreter makes it: through the page's handler ($4018-$4FFF reaches the
// board's expansion slot through the I/O handler).
inline void poke(uint16_t a, uint8_t v) { cpuMap.writeHandler[a >> 12](a, v); }
inline uint8_t peek(uint16_t a) { return cpuMap.readHandler[a >> 12](a); }

// A fixture that loads a synthetic image for one board and unloads it after the test.
class BoardFixture : public ::testing::Test {
protected:
    void loadImageFor(int mapper, int prg16, int chr8) {
        ImageSpec s;
        s.mapper = mapper;
        s.prg16 = prg16;
        s.chr8 = chr8;
        ASSERT_TRUE(loadTestImage(s));
    }
    void TearDown() override { unloadTestImage(); }
};

inline void showPicture() { mem.cpu[0x2001] = 0x18; }
inline void hidePicture() { mem.cpu[0x2001] = 0x00; }

// One visible line as the scheduler runs it: onVisibleLine(line). Returns the IRQ request.
inline int visibleLine(int line) {
    state.scanline = line;
    return hooks.onVisibleLine ? hooks.onVisibleLine(line) : 0;
}

// One whole scheduler line step for line `line` (0-261): onVisibleLine for visible lines,
// onVblankStart at 240, then the line counter advances and onLineEnd runs. Returns whether an
// IRQ was requested during the step.
inline bool lineStep(int line) {
    bool irq = false;
    state.scanline = line;
    if (line < 240 && hooks.onVisibleLine) irq = hooks.onVisibleLine(line) != 0;
    if (line == 240 && hooks.onVblankStart) hooks.onVblankStart();
    state.scanline = line + 1 == 262 ? 0 : line + 1;
    if (hooks.onLineEnd && hooks.onLineEnd()) irq = true;
    return irq;
}

// Visible lines 0..n-1 clocked (wrapping at 240); returns the 1-based clocks that requested an IRQ.
inline std::vector<int> clockLines(int n) {
    std::vector<int> fired;
    for (int i = 0; i < n; ++i)
        if (visibleLine(i % 240)) fired.push_back(i + 1);
    return fired;
}

// Calls onLineEnd `n` times (the line-stepped counters) and returns the calls, 1-based, that
// requested an IRQ.
inline std::vector<int> lineEnds(int n) {
    std::vector<int> fired;
    for (int i = 1; i <= n; ++i)
        if (hooks.onLineEnd()) fired.push_back(i);
    return fired;
}

// Every window's pointer, offset and source.
struct Windows {
    std::array<uint8_t*, 8> cpu;
    std::array<uint8_t*, 8> pattern;
    std::array<uint8_t*, 4> nametable;
    MachineState st;
};

inline Windows snapshot() {
    Windows w;
    for (int i = 0; i < 8; ++i) w.cpu[i] = cpuMap.window[i];
    for (int i = 0; i < 8; ++i) w.pattern[i] = ppuMap.pattern[i];
    for (int i = 0; i < 4; ++i) w.nametable[i] = ppuMap.nametable[i];
    w.st = state;
    return w;
}

// True when every window's pointer agrees with its offset and source and lies inside its block.
inline bool windowsConsistent() {
    if (!windowOffsetsValid(state)) return false;
    for (int w = 0; w < 8; ++w)
        if (cpuMap.window[w] != (state.prgFromRom[w] ? mem.prgRom : mem.cpu) + state.prgOffset[w]) return false;
    for (int k = 0; k < 8; ++k)
        if (ppuMap.pattern[k] != (state.chrFromRom[k] ? mem.chrRom : mem.ppu) + state.chrOffset[k]) return false;
    for (int n = 0; n < 4; ++n)
        if (ppuMap.nametable[n] != (state.ntFromRom[n] ? mem.chrRom : mem.ppu) + state.ntOffset[n]) return false;
    return true;
}

inline std::vector<uint8_t> saveBoard() {
    std::vector<uint8_t> out;
    StateWriter w(out);
    if (hooks.saveState) hooks.saveState(w);
    return out;
}

inline void loadBoard(const std::vector<uint8_t>& block) {
    StateReader r(block.data(), block.size());
    if (hooks.loadState) hooks.loadState(r);
}

}  // namespace kaplor::test
