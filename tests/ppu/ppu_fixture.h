// A small machine for PPU tests: an NROM image with CHR RAM, a colour table that maps colour
// number n to pixel value 0x80 + n (so an untranslated number or a zero byte never passes for a
// colour), and helpers that drive the registers the way a program does.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "boards/mapper.h"
#include "core/machine.h"
#include "ppu/ppu.h"
#include "support/test_image.h"

namespace kaplor::test {

constexpr uint8_t kPixelBase = 0x80;
inline uint8_t px(int colour) { return static_cast<uint8_t>(kPixelBase + colour); }

// Addresses handed to the board's pattern-fetch hook, in order.
inline std::vector<uint16_t>& hookCalls() {
    static std::vector<uint16_t> calls;
    return calls;
}
inline void recordPpuAddress(uint16_t a) { hookCalls().push_back(a); }

class PpuTest : public ::testing::Test {
protected:
    // Vertical mirroring, so that nametable slots 0 and 1 are different areas.
    void SetUp() override { load({.chr8 = 0, .vertical = true}); }

    void TearDown() override {
        hooks.onPpuAddress = nullptr;
        ppuSetOptions(false, false);
        unloadTestImage();
    }

    void load(const ImageSpec& spec) {
        ASSERT_TRUE(loadTestImage(spec, "ppu.nes"));
        for (int i = 0; i < 64; ++i) ColourLut[i] = px(i);
        ppuRebuildPaletteColours();
        hooks.onPpuAddress = nullptr;
        hookCalls().clear();
        ppuSetOptions(false, true);
        // Registers that a machine reset leaves alone start from a clean power-on here.
        state.scanline = 0;
        state.fineX = 0;
        state.vramAddr = 0;
        state.addrHighLatch = 0;
        state.readBuffer = 0;
    }

    static void reg(uint16_t address, uint8_t value) { ppuWriteRegister(address, value); }
    static uint8_t readReg(uint16_t address) { return ppuReadRegister(address); }

    // $2002 read to reset the toggle, then the two $2006 writes.
    static void setAddress(uint16_t a) {
        readReg(0x2002);
        reg(0x2006, static_cast<uint8_t>(a >> 8));
        reg(0x2006, static_cast<uint8_t>(a));
    }
    static void writeVram(uint16_t a, std::initializer_list<uint8_t> bytes) {
        setAddress(a);
        for (uint8_t b : bytes) reg(0x2007, b);
    }
    static void setPalette(int entry, uint8_t colour) {
        writeVram(static_cast<uint16_t>(0x3F00 + entry), {colour});
    }

    static uint8_t control() { return mem.cpu[0x2000]; }
    static uint8_t status() { return mem.cpu[0x2002]; }
};

}  // namespace kaplor::test
