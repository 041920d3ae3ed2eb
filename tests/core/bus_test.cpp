/*
 * Exercises the CPU side of the memory bus on a test image with two 16 KB PRG banks and one 8 KB
 * CHR bank, loaded before each test and unloaded after it. It covers internal RAM mirroring, plain
 * storage in page 3, cartridge RAM windows, pad reads, the frame IRQ flag, sprite DMA, expansion
 * hooks, reset and window offset checks. Tests poke the shared globals `mem`, `state`, `cpuMap`
 * and `hooks` directly. Reads go through `cpuRead` and writes through the handler table.
 */
#include <gtest/gtest.h>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "cpu/cpu.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

class Bus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadTestImage({.prg16 = 2, .chr8 = 1})); }
    void TearDown() override { unloadTestImage(); }
    // The handler table is indexed by the top four address bits, so 0x1801 goes to handler 1 and
    // 0x4016 to handler 4.
    static void write(uint16_t a, uint8_t v) { cpuMap.writeHandler[a >> 12](a, v); }
};

// The expansion hook below captures nothing, so it records its calls in these namespace-scope
// variables.
int expansionWrites = 0;
uint16_t lastExpansionAddress = 0;

}  // namespace

TEST_F(Bus, InternalRamRepeatsEvery2K) {
    mem.cpu[0x0001] = 0x11;
    mem.cpu[0x07FF] = 0x22;
    // 0x0801 & 0x07FF = 0x0001 and 0x1FFF & 0x07FF = 0x07FF, so both reads land in the first 2 KB.
    EXPECT_EQ(cpuRead(0x0801), 0x11);
    EXPECT_EQ(cpuRead(0x1FFF), 0x22);
    write(0x1801, 0x33);
    EXPECT_EQ(mem.cpu[0x0001], 0x33);
    EXPECT_EQ(mem.cpu[0x1801], 0x00);  // the block's own bytes there are untouched
}

TEST_F(Bus, Page3IsPlainStorageNotPpu) {
    const uint8_t ctrl = mem.cpu[0x2000];
    // $3000 shares page 3 with nothing: the byte is stored there and the PPU control byte at $2000
    // keeps its value.
    write(0x3000, 0xFF);
    EXPECT_EQ(mem.cpu[0x3000], 0xFF);
    EXPECT_EQ(mem.cpu[0x2000], ctrl);
    EXPECT_EQ(cpuRead(0x3000), 0xFF);
}

TEST_F(Bus, CartridgeRamWritesIgnoreWindowsAndReadsGoThroughThem) {
    write(0x6000, 0x5A);
    EXPECT_EQ(cpuRead(0x6000), 0x5A);
    // A board that maps ROM into window 3: reads show ROM, writes still land in the block.
    mapPrg8At6000(1);
    // Window 3 now points at ROM, yet the write is still stored in the block's byte at $6001.
    write(0x6001, 0xA5);
    EXPECT_EQ(mem.cpu[0x6001], 0xA5);
    // The 8 KB ROM bank 1 starts at PRG offset 0x2000, so $6000 reads the pattern at that offset.
    EXPECT_EQ(cpuRead(0x6000), prgPattern(0x2000));
    EXPECT_EQ(cpuRead(0x8000), 0);  // NROM: first bank at $8000
    EXPECT_EQ(cpuRead(0xE000), 3);  // last 8 KB bank at $E000
}

TEST_F(Bus, PadReadsWalkEightBitsThenWrap) {
    write(0x4016, 1);
    for (int i = 0; i < 8; ++i) {
        cpuRead(0x4016);
        // The index wraps modulo 8: after the eighth read (i = 7), (7 + 1) & 7 = 0.
        EXPECT_EQ(padReadIndex[0], (i + 1) & 7);
    }
    EXPECT_EQ(padReadIndex[0], 0);  // ninth read uses bit 0 again
    cpuRead(0x4017);
    EXPECT_EQ(padReadIndex[1], 1);
    write(0x4016, 0);  // any value resets both indexes
    EXPECT_EQ(padReadIndex[0], 0);
    EXPECT_EQ(padReadIndex[1], 0);
    // The value returned is also kept in the register byte.
    const uint8_t v = cpuRead(0x4016);
    EXPECT_EQ(mem.cpu[0x4016], v);
}

TEST_F(Bus, FrameIrqEnableFrom4017) {
    const struct {
        uint8_t v;
        int enabled;
    } cases[] = {{0x40, 0}, {0x00, 1}, {0x80, 0}, {0xC0, 0}, {0x3F, 1}};
    for (const auto& c : cases) {
        write(0x4017, c.v);
        EXPECT_EQ(frameIrqEnabled, c.enabled) << int(c.v);
    }
}

TEST_F(Bus, SpriteDmaFromRamAndFromRom) {
    for (int i = 0; i < 256; ++i) mem.cpu[0x200 + i] = static_cast<uint8_t>(i ^ 0x5A);
    cpuStopRequest = 0;
    state.dmaStall = 0;
    write(0x4014, 0x02);
    EXPECT_EQ(mem.cpu[0x4014], 0x02);
    EXPECT_EQ(mem.spriteRam[0], 0x5A);
    EXPECT_EQ(mem.spriteRam[255], 0xFF ^ 0x5A);
    // A transfer from page $02 sets a stall of 513 cycles and raises the CPU stop request.
    EXPECT_EQ(state.dmaStall, 513);
    EXPECT_EQ(cpuStopRequest, 1);

    cpuStopRequest = 0;
    write(0x4014, 0xC0);  // through the read handlers: PRG ROM at $C000
    // The $C0 transfer leaves the register byte at 0x02, unlike the $02 transfer.
    EXPECT_EQ(mem.cpu[0x4014], 0x02);
    EXPECT_EQ(mem.spriteRam[0], prgPattern(0x4000));
    EXPECT_EQ(mem.spriteRam[1], prgPattern(0x4001));
    EXPECT_EQ(cpuStopRequest, 1);

    // Pages $08-$1F copy the block's own bytes, not the internal RAM repeat.
    mem.cpu[0x0800] = 0x77;
    mem.cpu[0x0000] = 0x66;
    write(0x4014, 0x08);
    // 0x77 comes from $0800 itself, not the 0x66 that the mirror at $0000 would give.
    EXPECT_EQ(mem.spriteRam[0], 0x77);
}

TEST_F(Bus, ExpansionSlotsSeeAddressesAbove4017) {
    expansionWrites = 0;
    hooks.onExpansionWrite = [](uint16_t a, uint8_t) {
        ++expansionWrites;
        lastExpansionAddress = a;
    };
    hooks.onExpansionRead = [](uint16_t a) -> uint8_t { return static_cast<uint8_t>(a >> 4); };
    write(0x4018, 1);
    write(0x4FFF, 1);
    write(0x4017, 0);
    EXPECT_EQ(expansionWrites, 2);
    EXPECT_EQ(lastExpansionAddress, 0x4FFF);
    // The read hook returns the address shifted right by 4: 0x4120 >> 4 = 0x412, truncated to
    // 0x12.
    EXPECT_EQ(cpuRead(0x4120), 0x12);
    mem.cpu[0x4015] = 0x40;
    EXPECT_EQ(cpuRead(0x4015), 0x40);  // below $4018 the block's byte, not the slot
    // With the hooks cleared, $4100 reads return the block's own byte.
    hooks = MapperHooks{};
    mem.cpu[0x4100] = 0x99;
    EXPECT_EQ(cpuRead(0x4100), 0x99);
}

TEST_F(Bus, ResetKeepsCartridgeRamAndClearsTheRest) {
    mem.cpu[0x0123] = 1;
    mem.cpu[0x5FFF] = 2;
    mem.cpu[0x6000] = 3;
    mem.cpu[0x7FFF] = 4;
    // Reset zeroes the block outside $6000-$7FFF, puts 0x40 at $4015 and sets 114 cycles per line.
    resetMachine();
    EXPECT_EQ(mem.cpu[0x0123], 0);
    EXPECT_EQ(mem.cpu[0x5FFF], 0);
    EXPECT_EQ(mem.cpu[0x4015], 0x40);
    EXPECT_EQ(mem.cpu[0x6000], 3);
    EXPECT_EQ(mem.cpu[0x7FFF], 4);
    EXPECT_EQ(state.cyclesPerLine, 114);
}

TEST_F(Bus, CpuResetValues) {
    frameIrqEnabled = 1;
    state.dmaStall = 40;
    resetCpu();
    EXPECT_EQ(frameIrqEnabled, 0);
    EXPECT_EQ(state.dmaStall, 0);
    EXPECT_EQ(cpu.A, 0);
    EXPECT_EQ(cpu.P, 0x22);
    EXPECT_EQ(cpu.S, 0xFF);
    EXPECT_EQ(cpu.PC, 0xC000);  // the test image's reset vector
}

TEST_F(Bus, WindowRebuildAndValidation) {
    MachineState saved = state;
    uint8_t* before[8];
    for (int w = 0; w < 8; ++w) before[w] = cpuMap.window[w];
    for (int w = 0; w < 8; ++w) cpuMap.window[w] = nullptr;
    ASSERT_TRUE(windowOffsetsValid(state));
    // The pointers are rebuilt from the offsets in `state`, so they must match the ones saved
    // before they were nulled.
    rebuildWindowPointers();
    for (int w = 0; w < 8; ++w) EXPECT_EQ(cpuMap.window[w], before[w]);

    MachineState bad = saved;
    // With 8 KB windows, this offset leaves only 0x1000 bytes of PRG for window 7.
    bad.prgOffset[7] = static_cast<int32_t>(mem.prgSize) - 0x1000;  // window would run past the end
    EXPECT_FALSE(windowOffsetsValid(bad));
    bad = saved;
    bad.chrOffset[0] = -0x400;
    EXPECT_FALSE(windowOffsetsValid(bad));
    bad = saved;
    bad.ntFromRom[2] = 1;
    // An offset equal to the CHR size starts the ROM nametable just past the end of CHR.
    bad.ntOffset[2] = static_cast<int32_t>(mem.chrSize);
    EXPECT_FALSE(windowOffsetsValid(bad));
}
