/*
 * Checks the contract shared by all boards: which mapper numbers are accepted, that the board
 * table stays sorted, how NROM maps an image and ignores register writes, how the bank helpers
 * wrap bank numbers by the image size, and that window pointers can be rebuilt from the stored
 * offsets alone. Tests that load a synthetic image through loadTestImage then inspect the global
 * state, cpuMap and ppuMap, and unload the image when done.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

TEST(MapperContract, CatalogueOfSupportedNumbers) {
    std::set<int> expected = {0,   1,   2,   3,   4,   7,   8,   9,   10,  11,  15,  16,  18,  19,  21,  22,  23,  24,
                              25,  26,  32,  33,  34,  40,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,
                              76,  77,  78,  79,  80,  82,  83,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
                              97,  101, 112, 113, 114, 115, 117, 118, 119, 122, 180, 184, 185, 187, 225, 227, 228, 240,
                              241, 242, 243, 244, 245, 246, 248, 249, 250, 251, 252, 254, 255, 256, 257, 258};
    const int saved = rom.mapper;
    diskBiosLoaded = false;
    // Every number from 0 to 4095 is tried, so a board added or dropped anywhere in that range
    // fails here unless the expected set changes with it.
    for (int m = 0; m < 4096; ++m) {
        rom.mapper = m;
        EXPECT_EQ(isMapperSupported(), expected.count(m) == 1) << "mapper " << m;
    }
    // Mapper 20 is accepted only when a disk BIOS is loaded, so the flag is set just for this
    // check and cleared before rom.mapper is restored.
    rom.mapper = 20;
    diskBiosLoaded = true;
    EXPECT_TRUE(isMapperSupported());
    diskBiosLoaded = false;
    rom.mapper = saved;
    // The table is sorted, so lookups by binary search see every row.
    for (int i = 1; i < boardCount; ++i) EXPECT_LT(boardTable[i - 1].mapper, boardTable[i].mapper);
    // The expected set above also holds 89 numbers.
    EXPECT_EQ(boardCount, 89);
}

TEST(MapperContract, NromLayoutAndNoRegisters) {
    const struct {
        int prg16;
        int banks[4];
    } cases[] = {{1, {0, 1, 0, 1}}, {2, {0, 1, 2, 3}}};
    for (const auto& c : cases) {
        ASSERT_TRUE(loadTestImage({.mapper = 0, .prg16 = c.prg16, .chr8 = 1}));
        for (int w = 0; w < 4; ++w) EXPECT_EQ(prgBankInWindow(4 + w), c.banks[w]) << "window " << 4 + w;
        for (int k = 0; k < 8; ++k) EXPECT_EQ(chrBankInWindow(k), k);
        for (int w = 0; w < 4; ++w) EXPECT_EQ(state.prgFromRom[w], 0);
        EXPECT_EQ(state.chrRamWritable, 0);
        MachineState before = state;
        // Stepping by $0FFF from $8000 (8FFF, 9FFE, ... FFF8) hits each 4 KB page from $8000 to
        // $F000 once, and the comparison that follows shows that none of these writes changed the
        // machine state.
        for (uint32_t a = 0x8000; a <= 0xFFFF; a += 0x0FFF) cpuMap.writeHandler[a >> 12](static_cast<uint16_t>(a), 0xFF);
        EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0);
        EXPECT_EQ(mem.prgRom[0], 0);
    }
    ASSERT_TRUE(loadTestImage({.mapper = 0, .prg16 = 1, .chr8 = 0}));
    EXPECT_EQ(state.chrRamWritable, 1);
    // Without CHR ROM the pattern windows show video memory, which chrBankInWindow reports as -1.
    EXPECT_EQ(chrBankInWindow(0), -1);
    unloadTestImage();
}

TEST(MapperContract, BankHelpersReduceModuloTheImage) {
    ASSERT_TRUE(loadTestImage({.mapper = 0, .prg16 = 4, .chr8 = 2}));  // 8 PRG8 banks, 16 CHR1 banks
    const struct {
        int bank;
        int expect;
    } prg8[] = {{0, 0}, {7, 7}, {8, 0}, {13, 5}, {255, 7}, {-1, 7}};
    for (const auto& c : prg8) {
        mapPrg8(1, c.bank);
        EXPECT_EQ(prgBankInWindow(5), c.expect) << c.bank;
        EXPECT_EQ(regs.prgWindow[1], c.expect * 0x2000);
    }
    mapPrg16(2, 5);  // 4 banks of 16 KB: 5 -> 1
    EXPECT_EQ(prgBankInWindow(6), 2);
    EXPECT_EQ(prgBankInWindow(7), 3);
    mapPrg32(3);  // 2 banks of 32 KB: 3 -> 1
    EXPECT_EQ(prgBankInWindow(4), 4);
    EXPECT_EQ(prgBankInWindow(7), 7);
    mapChr1(3, 17);
    EXPECT_EQ(chrBankInWindow(3), 1);
    mapChr4(4, 5);  // 4 banks of 4 KB: 5 -> 1
    EXPECT_EQ(chrBankInWindow(4), 4);
    EXPECT_EQ(chrBankInWindow(7), 7);
    mapChr8(3);  // 2 banks of 8 KB
    EXPECT_EQ(chrBankInWindow(0), 8);
    // 33 modulo the 16 one-KB CHR banks is 1, so nametable 2 points 1 KB into CHR ROM.
    mapNametableRom(2, 33);
    EXPECT_EQ(state.ntFromRom[2], 1);
    EXPECT_EQ(ppuMap.nametable[2], mem.chrRom + 1 * 0x400);
    EXPECT_TRUE(windowOffsetsValid(state));
    unloadTestImage();
}

TEST(MapperContract, WindowsRebuiltFromOffsetsMatchLiveOnes) {
    ASSERT_TRUE(loadTestImage({.mapper = 0, .prg16 = 4, .chr8 = 2}));
    mapPrg8(0, 5);
    mapPrg8At6000(6);
    mapChr2(2, 3);
    mapNametableRom(1, 9);
    CpuMemoryMap cpuBefore = cpuMap;
    PpuMemoryMap ppuBefore = ppuMap;
    // Zeroing the pointers leaves only the offsets in state, so the rebuild must restore every
    // window, including $6000 and the ROM nametable, from those offsets.
    std::memset(cpuMap.window, 0, sizeof cpuMap.window);
    std::memset(&ppuMap, 0, sizeof ppuMap);
    ASSERT_TRUE(windowOffsetsValid(state));
    rebuildWindowPointers();
    EXPECT_EQ(std::memcmp(cpuBefore.window, cpuMap.window, sizeof cpuMap.window), 0);
    EXPECT_EQ(std::memcmp(&ppuBefore, &ppuMap, sizeof ppuMap), 0);
    unloadTestImage();
}
