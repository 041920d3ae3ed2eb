// Power-on layouts and register effects of the boards without an interrupt counter, table-driven
// over synthetic images whose bytes name the bank they come from.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "boards/mapper.h"
#include "boards/latch_harness.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "ppu/ppu.h"

namespace kaplor::test {
namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;
constexpr std::array<int, 4> kAnyPrg = {kAny, kAny, kAny, kAny};
constexpr std::array<int, 8> kAnyChr = {kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny};

// Compares the two window arrays index by index and skips any wanted entry equal to kAny. This
// lets a case pin only the windows it cares about. EXPECT rather than ASSERT reports every
// mismatched window in one run, each labelled with what and its index.
template <size_t N>
void expectWindows(const std::array<int, N>& want, const std::array<int, N>& got, const char* what) {
    for (size_t i = 0; i < N; ++i)
        if (want[i] != kAny) {
            EXPECT_EQ(got[i], want[i]) << what << " window " << i;
        }
}

// --- power-on layouts --------------------------------------------------------------------------

struct ResetRow {
    int mapper;
    // The switch in PowerOnLayout turns each letter into an expected PRG layout. Any letter it
    // does not list, 'H' included, falls to its default branch.
    char prg;  // L first/last 16 KB, F first 32 KB, M MMC2, T last 16 KB twice, H first 16 KB twice
    // 'N' has no case of its own in PowerOnLayout. It keeps the ramChr() expectation and a
    // writable flag of 0 for both the CHR ROM and CHR RAM images.
    char chr;  // 8 = C8, r = C8r, R = CHR RAM, N = untouched (MMC2/MMC4), S = mapper 77
};

// One row per board. EveryBoardIsCatalogued requires the row count to equal latchMappers().size(),
// so a board added to that list needs a row here too.
const ResetRow kResetRows[] = {
    {0, 'L', '8'},   {1, 'L', '8'},   {2, 'L', 'R'},   {3, 'L', 'r'},   {7, 'F', '8'},   {8, 'L', 'r'},
    {9, 'M', 'N'},   {10, 'L', 'N'},  {11, 'F', 'r'},  {15, 'F', 'R'},  {22, 'L', '8'},  {32, 'L', '8'},
    {34, 'F', '8'},  {66, 'F', 'r'},  {68, 'L', 'r'},  {70, 'L', 'r'},  {71, 'L', 'R'},  {72, 'L', 'r'},
    {75, 'L', '8'},  {76, 'L', 'r'},  {77, 'F', 'S'},  {78, 'L', 'r'},  {79, 'L', 'r'},  {80, 'L', 'r'},
    {82, 'L', 'r'},  {86, 'L', 'r'},  {87, 'L', 'r'},  {88, 'L', 'r'},  {89, 'L', 'r'},  {92, 'F', 'r'},
    {93, 'L', 'R'},  {94, 'L', 'R'},  {95, 'L', 'r'},  {97, 'T', 'R'},  {101, 'L', 'r'}, {113, 'L', 'r'},
    {122, 'L', 'r'}, {180, 'L', 'R'}, {184, 'L', 'r'}, {185, 'L', 'r'}, {225, 'F', 'r'}, {227, 'H', 'R'},
    {228, 'F', 'r'}, {240, 'F', 'r'}, {241, 'F', 'R'}, {242, 'F', 'R'}, {243, 'F', 'r'}, {244, 'F', 'r'},
    {245, 'L', 'R'}, {246, 'F', 'r'}, {255, 'F', 'r'},
};

// For every board in latchMappers(), checks that the catalogue has an entry with a reset routine.
// Each board must also load from a 2 × 16 KB PRG, 1 × 8 KB CHR image and be reported as supported
// afterwards.
TEST(LatchBoards, EveryBoardIsCatalogued) {
    // Only the counts are compared here. Each row's own mapper is exercised in PowerOnLayout.
    EXPECT_EQ(std::size(kResetRows), latchMappers().size());
    for (int m : latchMappers()) {
        const BoardInfo* b = findBoard(m);
        // ASSERT rather than EXPECT, because b is dereferenced on the next line.
        ASSERT_NE(b, nullptr) << m;
        EXPECT_NE(b->reset, nullptr) << "mapper " << m << " has no reset routine";
        // lastLoadError() supplies the reason when a load fails, so the message names both the
        // mapper and the cause.
        ASSERT_TRUE(loadBoard(m, 2, 1)) << "mapper " << m << ": " << lastLoadError();
        EXPECT_TRUE(isMapperSupported());
    }
    // The loop loads board after board with no unload in between. The single unload comes after
    // the last one.
    unloadTestImage();
}

// Loads every row twice and checks the state right after loading, before any register write. The
// checks cover PRG windows, CHR windows, the CHR RAM writable flag, the nametable layout and the
// absence of a PPU read override. They also cover the CPU windows 0-3 and the write handlers on
// pages 8-15.
TEST(LatchBoards, PowerOnLayout) {
    for (const ResetRow& row : kResetRows) {
        // 16 gives a 128 KB CHR ROM image and 0 gives none, i.e. CHR RAM. The trace names which of
        // the two a failure came from.
        for (int chr8 : {16, 0}) {
            SCOPED_TRACE("mapper " + std::to_string(row.mapper) + (chr8 ? " with CHR ROM" : " with CHR RAM"));
            // With 8 × 16 KB of PRG the last 16 KB bank is 7. So 'L' expects banks 0 and 7, and
            // 'T' expects bank 7 in both halves.
            ASSERT_TRUE(loadBoard(row.mapper, 8, chr8));
            std::array<int, 4> prg{};
            switch (row.prg) {
                case 'L': prg = P16(0, 7); break;
                case 'F': prg = P32(0); break;
                // The MMC2 layout is given in 8 KB units. 8 × 16 KB makes 16 such banks, so 13, 14
                // and 15 are the last three.
                case 'M': prg = {0, 13, 14, 15}; break;
                case 'T': prg = P16(7, 7); break;
                default: prg = P16(0, 0); break;
            }
            expectWindows(prg, prgSlots(), "PRG");

            // Default expectation: all eight 1 KB windows on CHR RAM, not writable. The cases
            // below override only what differs.
            std::array<int, 8> chr = ramChr();
            int writable = 0;
            switch (row.chr) {
                // '8' expects ROM bank 0 with a ROM image. With no ROM it expects RAM windows that
                // are writable.
                case '8':
                    if (chr8) chr = C8(0);
                    writable = chr8 ? 0 : 1;
                    break;
                // 'r' expects the same ROM layout as '8'. Without ROM the windows are RAM, but the
                // writable flag stays 0.
                case 'r':
                    if (chr8) chr = C8(0);
                    break;
                // 'R' expects RAM windows and a writable flag even when the image carries CHR ROM.
                case 'R': writable = 1; break;
                case 'S':
                    // With CHR ROM only windows 0 and 1 expect ROM banks 0 and 1; windows 2-7 keep
                    // the RAM expectation. This uses the comma operator, so both assignments sit
                    // under the one if.
                    if (chr8) chr[0] = 0, chr[1] = 1;
                    writable = 1;
                    break;
                default: break;
            }
            expectWindows(chr, chrWindows(), "CHR");
            EXPECT_EQ(state.chrRamWritable, writable);
            // Mapper 77 is the only board expected to start with four distinct nametables. Every
            // other board starts as AABB.
            EXPECT_EQ(ntLayout(), row.mapper == 77 ? "ABCD" : "AABB");
            // -1 is the value ProtectedCnromOverridesPpuReads expects whenever no override is
            // active.
            EXPECT_EQ(ppuReadOverride, -1);
            // CPU windows 0-3 stay on the CPU memory block.
            for (int w = 0; w < 4; ++w) {
                EXPECT_EQ(state.prgFromRom[w], 0);
                EXPECT_EQ(state.prgOffset[w], w * 0x2000);
            }
            // Every board must install a handler on each of pages 8 through 15 of cpuMap.
            for (int p = 8; p < 16; ++p) EXPECT_NE(cpuMap.writeHandler[p], nullptr);
        }
    }
    unloadTestImage();
}

// --- register effects --------------------------------------------------------------------------

struct RegCase {
    // Names the case in the SCOPED_TRACE so a failure points at its row.
    const char* name;
    int mapper;
    // Image size in 16 KB PRG units, passed straight to loadBoard.
    int prg16;
    // Image size in 8 KB CHR units; 0 means CHR RAM, as in PowerOnLayout.
    int chr8;
    // Passed as loadBoard's fourth argument. Cases use it to select a board variant, e.g. the
    // one-screen G-101 or the H/V variants of mappers 70 and 78.
    bool fourScreen;
    // Applied through busWrite in list order, so later writes can undo or build on earlier ones.
    Writes writes;
    // Expected PRG windows in 8 KB units; kAny entries are not checked.
    std::array<int, 4> prg;
    // Expected 1 KB CHR windows. kRam + n marks CHR RAM bank n, as in the mapper 77 and mapper 88
    // CHR RAM cases.
    std::array<int, 8> chr;
    const char* nt;  // nullptr: not checked
};

// Entries past the given list stay 0. Every call in this file passes exactly eight values.
std::array<int, 8> chrList(std::initializer_list<int> v) {
    std::array<int, 8> out{};
    std::copy(v.begin(), v.end(), out.begin());
    return out;
}

// Worked examples of bank reduction: "UxROM bank reduced" writes 5 to a 2 × 16 KB image and
// expects bank 5 mod 2 = 1 with the last bank also 1. "CNROM bank reduced" writes 7 with two CHR
// banks and expects 7 mod 2 = 1. "mapper 245 outer half" loads 64 × 16 KB, i.e. 128 8 KB banks.
// Selecting the outer half adds 64 to banks 5 and 9, giving 69 and 73, with 126 and 127 fixed
// last.
const RegCase kRegCases[] = {
    // Discrete latches.
    {"UxROM 16 KB at $8000", 2, 8, 0, false, {{0x8000, 3}}, P16(3, 7), ramChr(), nullptr},
    {"UxROM bank reduced", 2, 2, 0, false, {{0xC000, 5}}, P16(1, 1), kAnyChr, nullptr},
    {"CNROM 8 KB CHR", 3, 8, 16, false, {{0x8000, 5}}, P16(0, 7), C8(5), nullptr},
    {"CNROM bank reduced", 3, 2, 2, false, {{0xFFFF, 7}}, kAnyPrg, C8(1), nullptr},
    {"AxROM screen B", 7, 8, 0, false, {{0x8000, 0x13}}, P32(3), kAnyChr, "BBBB"},
    {"AxROM screen A", 7, 8, 0, false, {{0x8000, 0x13}, {0x8000, 0x02}}, P32(2), kAnyChr, "AAAA"},
    {"AxROM 32 KB image", 7, 2, 0, false, {{0x8000, 0x05}}, P32(0), kAnyChr, nullptr},
    {"AxROM 16 KB image", 7, 1, 0, false, {{0x8000, 0x01}}, P16(0, 0), kAnyChr, nullptr},
    {"mapper 8", 8, 8, 16, false, {{0x8000, 0x1D}}, P16(3, 7), C8(5), nullptr},
    {"Color Dreams", 11, 8, 16, false, {{0x8000, 0x52}}, P32(2), C8(5), nullptr},
    {"Color Dreams reduced", 11, 2, 2, false, {{0x8000, 0x35}}, P32(0), C8(1), nullptr},
    {"BNROM latch", 34, 8, 16, false, {{0x8000, 1}}, P32(1), C8(0), nullptr},
    {"NINA-001 PRG and CHR", 34, 8, 16, false, {{0x7FFD, 2}, {0x7FFE, 3}, {0x7FFF, 5}}, P32(2), C4(3, 5), nullptr},
    {"GxROM at $6000", 66, 8, 16, false, {{0x6000, 0x97}}, P32(1), C8(7), "AABB"},
    {"GxROM vertical", 66, 8, 16, false, {{0x8000, 0x21}}, P32(2), C8(1), "ABAB"},
    {"UN1ROM", 94, 8, 0, false, {{0x8000, 0x0C}}, P16(3, 7), kAnyChr, nullptr},
    {"UNROM $C000", 180, 8, 0, false, {{0x8000, 3}}, P16(0, 3), kAnyChr, nullptr},

    // Konami.
    {"VRC2a PRG", 22, 8, 16, false, {{0x8000, 3}, {0xA000, 4}}, {3, 4, 14, 15}, C8(0), nullptr},
    {"VRC2a mirroring V", 22, 8, 16, false, {{0x9000, 1}, {0x9000, 0}}, kAnyPrg, kAnyChr, "ABAB"},
    {"VRC2a mirroring H", 22, 8, 16, false, {{0x9000, 1}}, kAnyPrg, kAnyChr, "AABB"},
    {"VRC2a screen A", 22, 8, 16, false, {{0x9000, 2}}, kAnyPrg, kAnyChr, "AAAA"},
    {"VRC2a screen B", 22, 8, 16, false, {{0x9000, 3}}, kAnyPrg, kAnyChr, "BBBB"},
    {"VRC2a CHR nibbles", 22, 8, 16, false, {{0xB000, 0x0A}, {0xB002, 1}, {0xE003, 2}, {0xC001, 0x0E}},
     kAnyPrg, chrList({13, 1, 2, 7, 4, 5, 6, 16}), nullptr},
    {"VRC2a CHR reduced", 22, 8, 1, false, {{0xB002, 0x0F}, {0xB000, 0x0F}}, kAnyPrg,
     chrList({7, 1, 2, 3, 4, 5, 6, 7}), nullptr},
    {"VRC1 PRG", 75, 8, 16, false, {{0x8000, 3}, {0xA000, 4}, {0xC000, 5}}, {3, 4, 5, 15}, kAnyChr, nullptr},
    {"VRC1 CHR with high bits", 75, 8, 16, false, {{0x9000, 7}, {0xE000, 3}, {0xF000, 5}}, kAnyPrg, C4(19, 21),
     "AABB"},
    {"VRC1 high bit remaps", 75, 8, 16, false, {{0xE000, 3}, {0x9000, 2}}, kAnyPrg, C4(19, 0), "ABAB"},
    {"VRC1 four-screen ignores $9000", 75, 8, 16, true, {{0x9000, 6}}, kAnyPrg, C8(0), "AABB"},

    // Irem.
    {"G-101 PRG", 32, 8, 16, false, {{0x9000, 0}, {0x8000, 3}, {0xA000, 4}}, {3, 4, 14, 15}, kAnyChr, "ABAB"},
    {"G-101 swapped", 32, 8, 16, false, {{0x9000, 3}, {0x8FFF, 5}}, {14, 1, 5, 15}, kAnyChr, "AABB"},
    {"G-101 CHR exact addresses", 32, 8, 16, false, {{0xB003, 9}, {0xBFF5, 7}, {0xB008, 1}, {0x8001, 6}},
     P16(0, 7), chrList({0, 1, 2, 9, 4, 7, 6, 7}), nullptr},
    {"G-101 one-screen variant", 32, 8, 16, true, {{0xA000, 2}}, {0, 2, 14, 15}, kAnyChr, "AAAA"},
    {"G-101 one-screen then $9000", 32, 8, 16, true, {{0x9000, 1}}, kAnyPrg, kAnyChr, "AABB"},
    {"mapper 77", 77, 8, 16, false, {{0x8000, 0x32}},
     P32(2), chrList({6, 7, kRam + 2, kRam + 3, kRam + 4, kRam + 5, kRam + 6, kRam + 7}), "ABCD"},
    {"mapper 78 screen A", 78, 8, 16, false, {{0x8000, 0x5B}}, P16(3, 7), C8(5), "AAAA"},
    {"mapper 78 screen B", 78, 8, 16, false, {{0x8000, 0x50}}, P16(0, 7), C8(5), "BBBB"},
    {"mapper 78 H/V variant V", 78, 8, 16, true, {{0x8000, 0x08}}, kAnyPrg, kAnyChr, "ABAB"},
    {"mapper 78 H/V variant H", 78, 8, 16, true, {{0x8000, 0x08}, {0x8000, 0}}, kAnyPrg, kAnyChr, "AABB"},
    {"TAM-S1 V", 97, 8, 0, false, {{0x8000, 0x83}}, {14, 15, 6, 7}, kAnyChr, "ABAB"},
    {"TAM-S1 H", 97, 8, 0, false, {{0x8000, 0x83}, {0x8000, 0x02}}, {14, 15, 4, 5}, kAnyChr, "AABB"},

    // Jaleco.
    {"JF-17 PRG", 72, 8, 16, false, {{0x8000, 0x83}}, P16(3, 7), C8(0), nullptr},
    {"JF-17 CHR", 72, 8, 16, false, {{0x8000, 0x45}}, P16(0, 7), C8(5), nullptr},
    {"JF-17 neither bit", 72, 8, 16, false, {{0x8000, 0x05}}, P16(0, 7), C8(0), nullptr},
    {"JF-13 $6000", 86, 8, 16, false, {{0x6000, 0x63}}, P32(2), C8(7), "ABAB"},
    {"JF-13 forces vertical", 86, 8, 16, false, {{0x8000, 0x63}}, P16(0, 7), C8(0), "ABAB"},
    {"mapper 87", 87, 8, 16, false, {{0x6000, 2}}, kAnyPrg, C8(1), nullptr},
    {"mapper 87 bit 1 only", 87, 8, 16, false, {{0x6000, 2}, {0xFFFF, 0xFD}}, kAnyPrg, C8(0), nullptr},
    {"JF-19 CHR", 92, 8, 16, false, {{0x8000, 0x45}}, P32(0), C8(5), nullptr},
    {"JF-19 PRG at $C000", 92, 8, 16, false, {{0x8000, 0x83}}, {0, 1, 6, 7}, C8(0), nullptr},
    {"mapper 101", 101, 8, 16, false, {{0x6000, 3}, {0x7FFF, 4}}, kAnyPrg, C8(4), nullptr},

    // Taito.
    {"X1-005 banks", 80, 8, 16, false,
     {{0x7EF0, 0x85}, {0x7EF1, 0x8A}, {0x7EF2, 20}, {0x7EF3, 21}, {0x7EF4, 22}, {0x7EF5, 23}, {0x7EFA, 3},
      {0x7EFD, 4}, {0x7EFE, 5}},
     {3, 4, 5, 15}, chrList({5, 6, 10, 11, 20, 21, 22, 23}), "BBBB"},
    {"X1-005 screen A", 80, 8, 16, false, {{0x7EF0, 0x85}, {0x7EF1, 0x80}, {0x7EF0, 0x05}}, kAnyPrg, kAnyChr,
     "AAAA"},
    {"X1-005 four-screen variant", 80, 8, 16, true, {{0x7EF0, 0x8B}}, kAnyPrg, chrList({10, 11, 2, 3, 4, 5, 6, 7}),
     "AABB"},
    {"X1-005 ignores $8000", 80, 8, 16, false, {{0x8000, 7}, {0xFEFA, 3}}, P16(0, 7), C8(0), nullptr},
    {"X1-017 banks", 82, 8, 16, false,
     {{0x7EF0, 0x0A}, {0x7EF1, 0x0C}, {0x7EF2, 20}, {0x7EF5, 23}, {0x7EFA, 0x0C}, {0x7EFB, 0x10}, {0x7EFC, 0x14}},
     {3, 4, 5, 15}, chrList({10, 11, 12, 13, 20, 5, 6, 23}), nullptr},
    {"X1-017 swapped halves", 82, 8, 16, false, {{0x7EF6, 3}, {0x7EF0, 0x04}, {0x7EF2, 9}}, kAnyPrg,
     chrList({9, 1, 2, 3, 4, 5, 6, 7}), "ABAB"},

    // Sunsoft.
    {"Sunsoft-4 banks", 68, 8, 16, false, {{0x8000, 3}, {0x9000, 4}, {0xA000, 5}, {0xB000, 6}, {0xF000, 2}},
     P16(2, 7), chrList({6, 7, 8, 9, 10, 11, 12, 13}), nullptr},
    {"Sunsoft-4 V", 68, 8, 16, false, {{0xE000, 1}, {0xE000, 0}}, kAnyPrg, kAnyChr, "ABAB"},
    {"Sunsoft-4 H", 68, 8, 16, false, {{0xE000, 1}}, kAnyPrg, kAnyChr, "AABB"},
    {"Sunsoft-4 screen A", 68, 8, 16, false, {{0xE000, 2}}, kAnyPrg, kAnyChr, "AAAA"},
    {"Sunsoft-4 screen B", 68, 8, 16, false, {{0xE000, 0x13}}, kAnyPrg, kAnyChr, "BBBB"},
    {"Sunsoft-4 CHR reduced", 68, 8, 1, false, {{0x8000, 5}}, kAnyPrg, chrList({2, 3, 2, 3, 4, 5, 6, 7}), nullptr},
    {"Sunsoft-2 screen A", 89, 8, 16, false, {{0x8000, 0xBD}}, P16(3, 7), C8(13), "AAAA"},
    {"Sunsoft-2 screen B", 89, 8, 16, false, {{0x8000, 0x00}}, P16(0, 7), C8(0), "BBBB"},
    {"mapper 93", 93, 8, 0, false, {{0x8000, 0x30}}, P16(3, 7), ramChr(), nullptr},
    {"Sunsoft-1", 184, 8, 16, false, {{0x6000, 0x53}}, kAnyPrg, C4(3, 5), nullptr},

    // Namco.
    {"mapper 76 all registers", 76, 8, 16, false,
     {{0x8000, 2}, {0x8001, 5}, {0x8000, 5}, {0x8001, 7}, {0x8000, 6}, {0x8001, 9}, {0x8000, 7}, {0x8001, 3},
      {0xA000, 1}},
     {9, 3, 14, 15}, chrList({10, 11, 2, 3, 4, 5, 14, 15}), "AABB"},
    {"mapper 76 commands 0-1 select nothing", 76, 8, 16, false, {{0x8000, 0}, {0x8001, 9}, {0x8000, 1}, {0x8001, 9}},
     P16(0, 7), C8(0), nullptr},
    {"mapper 88 split CHR", 88, 8, 16, false,
     {{0x8000, 0}, {0x8001, 0x1E}, {0x8000, 2}, {0x8001, 0x0D}, {0x8000, 6}, {0x8001, 5}, {0x8000, 7}, {0x8001, 6}},
     {5, 6, 14, 15}, chrList({30, 31, 2, 3, 77, 5, 6, 7}), nullptr},
    {"mapper 88 one-screen B", 88, 8, 16, true, {{0xC000, 0x40}}, kAnyPrg, kAnyChr, "BBBB"},
    {"mapper 88 one-screen A", 88, 8, 16, true, {{0xC000, 0x40}, {0xE001, 0}}, kAnyPrg, kAnyChr, "AAAA"},
    {"mapper 88 with 8 KB CHR", 88, 8, 1, false, {{0x8000, 2}, {0x8001, 0x0D}, {0x8000, 0}, {0x8001, 0x1E}},
     kAnyPrg, chrList({6, 7, 2, 3, 5, 5, 6, 7}), nullptr},
    {"mapper 88 with CHR RAM", 88, 8, 0, false, {{0x8000, 2}, {0x8001, 0x0D}}, kAnyPrg,
     chrList({kRam, kRam + 1, kRam + 2, kRam + 3, kRam + 5, kRam + 5, kRam + 6, kRam + 7}), nullptr},
    {"Namcot 3425 screen B", 95, 8, 16, false, {{0x8000, 0}, {0x8001, 0x25}}, kAnyPrg,
     chrList({37, 38, 2, 3, 4, 5, 6, 7}), "BBBB"},
    {"Namcot 3425 screen A", 95, 8, 16, false, {{0x8000, 0}, {0x8001, 0x25}, {0x8000, 1}, {0x8001, 4}}, kAnyPrg,
     chrList({37, 38, 4, 5, 4, 5, 6, 7}), "AAAA"},
    {"Namcot 3425 1 KB and PRG", 95, 8, 16, false,
     {{0x8000, 3}, {0x8001, 9}, {0x8000, 6}, {0x8001, 5}, {0x8000, 7}, {0x8001, 6}}, {5, 6, 14, 15},
     chrList({0, 1, 2, 3, 4, 9, 6, 7}), nullptr},

    // Bandai.
    {"Bandai 70 screen B", 70, 8, 16, false, {{0x8000, 0xB5}}, P16(3, 7), C8(5), "BBBB"},
    {"Bandai 70 screen A", 70, 8, 16, false, {{0x8000, 0x25}}, P16(2, 7), C8(5), "AAAA"},
    {"Bandai 70 H/V variant H", 70, 8, 16, true, {{0x8000, 0x80}}, kAnyPrg, kAnyChr, "AABB"},
    {"Bandai 70 H/V variant V", 70, 8, 16, true, {{0x8000, 0x80}, {0x8000, 0}}, kAnyPrg, kAnyChr, "ABAB"},

    // Multicarts.
    {"100-in-1 32 KB", 15, 8, 0, false, {{0x8000, 0x42}}, {4, 5, 6, 7}, kAnyChr, "AABB"},
    {"100-in-1 16 KB at $C000", 15, 8, 0, false, {{0x8001, 5}}, {0, 1, 10, 11}, kAnyChr, nullptr},
    {"100-in-1 8 KB everywhere", 15, 8, 0, false, {{0x8002, 0x83}}, {7, 7, 7, 7}, kAnyChr, nullptr},
    {"100-in-1 $8003", 15, 8, 0, false, {{0x8003, 0x01}}, {0, 1, 2, 3}, kAnyChr, "ABAB"},
    {"100-in-1 reduced", 15, 2, 0, false, {{0x8000, 0x05}}, {2, 3, 0, 1}, kAnyChr, nullptr},
    {"225 32 KB", 225, 32, 16, false, {{0xA287, 0}}, P32(5), C8(7), "AABB"},
    {"225 16 KB upper half", 225, 32, 16, false, {{0x91C0, 0}}, P16(7, 7), C8(0), "ABAB"},
    {"225 reduced", 225, 8, 16, false, {{0xA287, 0}}, P32(1), C8(7), nullptr},
    {"225 ignores A14", 225, 6, 16, false, {{0xC100, 0}}, P32(2), kAnyChr, nullptr},
    {"255 uses A14", 255, 6, 16, false, {{0xC100, 0}}, P32(1), kAnyChr, nullptr},
    {"227 32 KB", 227, 32, 0, false, {{0x801B, 0}}, P32(3), kAnyChr, "AABB"},
    {"227 16 KB both", 227, 32, 0, false, {{0x8094, 0}}, P16(5, 5), kAnyChr, "ABAB"},
    {"227 preset at $C000", 227, 32, 0, false, {{0x8010, 0}}, {8, 9, 0, 1}, kAnyChr, nullptr},
    {"227 preset with A9", 227, 32, 0, false, {{0x8220, 0}}, {16, 17, 30, 31}, kAnyChr, "ABAB"},
    {"228 32 KB", 228, 8, 16, false, {{0xA185, 2}}, P32(3), C8(6), "AABB"},
    {"228 16 KB", 228, 8, 16, false, {{0x80E0, 0}}, P16(3, 3), C8(0), "ABAB"},
    {"242 vertical", 242, 8, 0, false, {{0x8091, 0}}, P32(2), kAnyChr, "ABAB"},
    {"242 horizontal", 242, 8, 0, false, {{0x8091, 0}, {0x808B, 0}}, P32(1), kAnyChr, "AABB"},
    {"242 other address", 242, 8, 0, false, {{0x8082, 0}, {0x8099, 0}}, P32(3), kAnyChr, "ABAB"},
    {"242 command blocks", 242, 8, 0, false, {{0x5000, 1}, {0x8091, 0}}, P32(0), kAnyChr, "AABB"},

    // Unlicensed latches.
    {"mapper 79 expansion", 79, 8, 16, false, {{0x4100, 3}}, kAnyPrg, C8(3), nullptr},
    {"mapper 79 at $4018", 79, 8, 16, false, {{0x4018, 6}}, kAnyPrg, C8(6), nullptr},
    {"mapper 79 at $8000", 79, 8, 16, false, {{0x8000, 4}}, kAnyPrg, C8(4), nullptr},
    {"mapper 113 expansion", 113, 8, 16, false, {{0x4100, 0x0D}}, P32(1), C8(5), nullptr},
    {"mapper 113 below $4100", 113, 8, 16, false, {{0x4020, 0x0D}}, P16(0, 7), C8(0), nullptr},
    {"mapper 113 $8000 page", 113, 8, 16, false, {{0x8001, 0}}, kAnyPrg, C8(1), nullptr},
    {"mapper 113 $9000 page", 113, 8, 16, false, {{0x8001, 0}, {0x9000, 0}}, kAnyPrg, C8(1), nullptr},
    {"mapper 122", 122, 8, 16, false, {{0x6000, 0x36}}, kAnyPrg, C8(15), nullptr},
    {"mapper 240 expansion", 240, 8, 16, false, {{0x4020, 0x25}}, P32(2), C8(5), nullptr},
    {"mapper 240 at $8000", 240, 8, 16, false, {{0x8000, 0x13}}, P32(1), C8(3), nullptr},
    {"mapper 241", 241, 8, 0, false, {{0x8000, 3}}, P32(3), kAnyChr, nullptr},
    {"Sachen 74LS374N", 243, 8, 16, false,
     {{0x4100, 2}, {0x4101, 1}, {0x4100, 6}, {0x4101, 3}, {0x4100, 4}, {0x4101, 1}, {0x4100, 5}, {0x4101, 1}},
     P32(1), C8(15), "AAAA"},
    {"mapper 244 PRG", 244, 8, 16, false, {{0x8067, 0}}, P32(2), C8(0), nullptr},
    {"mapper 244 CHR", 244, 8, 16, false, {{0x80A8, 0}}, P32(0), C8(3), nullptr},
    {"mapper 244 below $8065", 244, 8, 16, false, {{0x8064, 0}}, P32(0), C8(0), nullptr},
    {"mapper 245 low banks", 245, 8, 0, false, {{0x8000, 6}, {0x8001, 5}, {0x8000, 7}, {0x8001, 9}},
     {5, 9, 14, 15}, ramChr(), nullptr},
    {"mapper 245 outer half", 245, 64, 0, false,
     {{0x8000, 6}, {0x8001, 5}, {0x8000, 7}, {0x8001, 9}, {0x8000, 0}, {0x8001, 2}}, {69, 73, 126, 127}, kAnyChr,
     nullptr},
    {"mapper 245 outer half back", 245, 64, 0, false,
     {{0x8000, 6}, {0x8001, 5}, {0x8000, 0}, {0x8001, 2}, {0x8000, 0}, {0x8001, 0}}, {5, 0, 62, 63}, kAnyChr,
     nullptr},
    {"mapper 245 mirroring", 245, 8, 0, false, {{0xA000, 0}}, kAnyPrg, kAnyChr, "ABAB"},
    {"mapper 246", 246, 8, 16, false,
     {{0x6000, 4}, {0x6001, 5}, {0x6002, 6}, {0x6003, 7}, {0x6004, 3}, {0x6007, 2}, {0x8000, 1}}, {4, 5, 6, 7},
     chrList({6, 7, 2, 3, 4, 5, 4, 5}), nullptr},
};

// Loads a fresh image for each case, replays its writes and checks the three expectations. It then
// checks that every mapped window stays inside its backing memory block, whatever the case pinned.
TEST(LatchBoards, RegisterEffects) {
    for (const RegCase& c : kRegCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(loadBoard(c.mapper, c.prg16, c.chr8, c.fourScreen));
        // Order matters. "AxROM screen A" and "mapper 78 H/V variant H" only pass because the
        // second write overrides the first.
        for (const auto& [a, v] : c.writes) busWrite(a, v);
        expectWindows(c.prg, prgSlots(), "PRG");
        expectWindows(c.chr, chrWindows(), "CHR");
        // Cases with a null nt leave the layout unchecked, since their writes are not meant to
        // change it.
        if (c.nt) {
            EXPECT_EQ(ntLayout(), c.nt);
        }
        std::string why;
        // why carries windowsInsideBlocks' explanation into the failure message.
        EXPECT_TRUE(windowsInsideBlocks(&why)) << why;
    }
    unloadTestImage();
}

// --- board-specific behaviour ------------------------------------------------------------------

TEST(LatchBoards, NromIgnoresWrites) {
    // NROM: two 16 KB PRG banks and one 8 KB CHR bank, so there is nothing for a write to switch.
    ASSERT_TRUE(loadBoard(0, 2, 1));
    // Snapshot before any write, compared again after the sweep.
    const auto prg = prgSlots();
    const auto chr = chrWindows();
    // The counter is 32-bit so the loop can end. A 16-bit counter would wrap past 0xFFFF and never
    // exceed it. The step of 0x123 gives 113 writes, from 0x8000 up to 0xFF50.
    for (uint32_t a = 0x8000; a <= 0xFFFF; a += 0x123) busWrite(static_cast<uint16_t>(a), 0xFF);
    EXPECT_EQ(prgSlots(), prg);
    EXPECT_EQ(chrWindows(), chr);
    unloadTestImage();
}

// Mapper 71 selects the bank from the byte the ROM holds at the written address, not from the
// value written. The test plants known bytes there and writes different ones.
TEST(LatchBoards, CamericaTakesTheRomByte) {
    ImageSpec spec;
    spec.mapper = 71;
    spec.prg16 = 8;
    spec.chr8 = 0;
    // Places byte 3 at CPU address 0xD010 and byte 5 at 0xE010 of the image, so the expected bank
    // differs from each written value.
    spec.code = {{0xD010, {0x03}}, {0xE010, {0x05}}};
    ASSERT_TRUE(loadTestImage(spec));
    busWrite(0xD010, 0x7F);  // the ROM holds 3 there
    EXPECT_EQ(prgSlots(), P16(3, 7));
    busWrite(0xE010, 0x00);  // the ROM holds 5
    EXPECT_EQ(prgSlots(), P16(5, 7));
    busWrite(0x8000, 0x01);  // below $C000 the latch does not answer
    busWrite(0xBFFF, 0x01);
    // The two writes below 0xC000 leave the bank selected by the 0xE010 write in place.
    EXPECT_EQ(prgSlots(), P16(5, 7));
    unloadTestImage();
}

// Mapper 185 with 2 × 16 KB PRG and 8 KB CHR. Each write's effect on ppuReadOverride is checked,
// and the banks must not move.
TEST(LatchBoards, ProtectedCnromOverridesPpuReads) {
    ASSERT_TRUE(loadBoard(185, 2, 1));
    struct Step {
        uint16_t address;
        uint8_t value;
        int32_t override;
    };
    // Each step names an address, the value written and the override expected right after that
    // write. The steps run in order against one loaded board.
    const Step steps[] = {
        {0x803F, 0x00, 0},  {0x8000, 0x55, 0},  {0x8040, 0x00, -1}, {0x805C, 0x12, 0x12}, {0x805D, 0, -1},
        {0x8071, 0x99, 1},  {0x8072, 0, -1},    {0x8090, 0x34, 0x34}, {0x8091, 0, -1},    {0xB69E, 0, 60},
        {0xB69F, 0, -1},    {0xC020, 0x77, 0x77}, {0xC021, 0, -1},  {0xFFA1, 0xAB, 0xAB}, {0xFFA2, 0, -1},
    };
    // The loop does not reload between steps, so an expectation may depend on the steps before it.
    for (const Step& s : steps) {
        busWrite(s.address, s.value);
        // Printing the address in hex identifies the failing step.
        EXPECT_EQ(ppuReadOverride, s.override) << std::hex << s.address;
    }
    // With two 16 KB banks the fixed layout is banks 0 and 1. None of the writes may switch PRG or
    // CHR.
    EXPECT_EQ(prgSlots(), P16(0, 1));
    EXPECT_EQ(chrWindows(), C8(0));
    unloadTestImage();
}

// The addresses cover the register pair, the expansion area below it and both ends of the ROM
// area. Every write must leave the nametables on screen A.
TEST(LatchBoards, SachenForcesScreenAOnEveryWrite) {
    ASSERT_TRUE(loadBoard(243, 2, 2));
    for (uint16_t a : {0x4100, 0x4101, 0x4020, 0x8000, 0xFFFF}) {
        // Resetting to vertical before each write proves that this write, not an earlier one,
        // produced AAAA.
        mirrorVertical();
        busWrite(a, 0x02);
        EXPECT_EQ(ntLayout(), "AAAA") << std::hex << a;
    }
    unloadTestImage();
}

TEST(LatchBoards, Sunsoft4CopiesNametableBanksIntoVideoMemory) {
    // 32 × 8 KB gives 256 1 KB banks. Since image bytes name their bank, a nametable filled with
    // 133 came from bank 128 + 5.
    ASSERT_TRUE(loadBoard(68, 8, 32));  // 256 KB of CHR ROM: banks 128-255 are the nametable banks
    busWrite(0xC000, 5);                // nametable mode off: nothing copied
    EXPECT_EQ(mem.ppu[0x2000], 0);
    // Bit 4 turns nametable mode on; the low bits 0 select vertical mirroring, checked as ABAB
    // below.
    busWrite(0xE000, 0x10);  // vertical, nametable mode on
    busWrite(0xC000, 5);
    busWrite(0xD000, 7);
    // The whole 1 KB nametable at 0x2000-0x23FF holds bank 133, and the one at 0x2400 holds bank
    // 128 + 7 = 135.
    EXPECT_EQ(mem.ppu[0x2000], 133);
    EXPECT_EQ(mem.ppu[0x23FF], 133);
    EXPECT_EQ(mem.ppu[0x2400], 135);
    EXPECT_EQ(ntLayout(), "ABAB");
    // The program's nametable writes change the copy, never CHR ROM.
    const uint8_t romByte = mem.chrRom[133 * 0x400 + 0x10];
    // Writes through the PPU map's nametable pointer must land in the PPU memory copy.
    ppuMap.nametable[0][0x10] = 0xEE;
    EXPECT_EQ(mem.ppu[0x2010], 0xEE);
    // The CHR ROM byte read beforehand must be unchanged.
    EXPECT_EQ(mem.chrRom[133 * 0x400 + 0x10], romByte);
    unloadTestImage();
}

TEST(LatchBoards, Sunsoft4NametableBankWrapsOnSmallChr) {
    // 8 KB of CHR has only eight 1 KB banks, so the nametable bank number must wrap into range.
    ASSERT_TRUE(loadBoard(68, 2, 1));  // 8 KB of CHR: bank 128 + n does not exist
    busWrite(0xE000, 0x10);
    busWrite(0xC000, 0xFF);  // (128 + 255 mod 8) mod 8 = 7
    EXPECT_EQ(mem.ppu[0x2000], 7);
    EXPECT_EQ(mem.ppu[0x23FF], 7);
    // The reload with chr8 = 0 leaves no CHR ROM to copy from. The nametable at 0x2400 must stay
    // 0.
    ASSERT_TRUE(loadBoard(68, 2, 0));  // no CHR ROM at all: nothing to copy, nothing changes
    busWrite(0xE000, 0x10);
    busWrite(0xD000, 3);
    EXPECT_EQ(mem.ppu[0x2400], 0);
    unloadTestImage();
}

// Mapper 34 stores writes in the 0x6000-0x7FFF area as RAM, except for its register addresses.
TEST(LatchBoards, BnromNinaStoresOtherRamBytes) {
    ASSERT_TRUE(loadBoard(34, 8, 2));
    busWrite(0x7123, 0xAB);
    EXPECT_EQ(mem.cpu[0x7123], 0xAB);
    const uint8_t before = mem.cpu[0x7FFD];
    busWrite(0x7FFD, 3);
    // 0x7FFD is one of the NINA-001 registers used in RegisterEffects, so the write must not reach
    // RAM.
    EXPECT_EQ(mem.cpu[0x7FFD], before);  // a register, not RAM
    unloadTestImage();
}

// On mapper 80 the register addresses are also RAM. A write both programs the register and stores
// the byte.
TEST(LatchBoards, TaitoX1005StoresEveryWriteInCartridgeRam) {
    ASSERT_TRUE(loadBoard(80, 8, 16));
    busWrite(0x6123, 0x11);
    busWrite(0x7EF0, 0x85);
    busWrite(0x7EFA, 0x03);
    EXPECT_EQ(mem.cpu[0x6123], 0x11);
    EXPECT_EQ(mem.cpu[0x7EF0], 0x85);
    EXPECT_EQ(mem.cpu[0x7EFA], 0x03);
    unloadTestImage();
}

// On mapper 82 the byte stored at a register address is the bank number after reduction, not the
// value written. Going by the stated bank numbers, 2 KB registers drop bit 0 (0x0E = 14 becomes 7)
// and PRG registers drop the low two bits (0x50 = 80 becomes 20).
TEST(LatchBoards, TaitoX1017RegisterBytesHoldTheMappedBank) {
    ASSERT_TRUE(loadBoard(82, 8, 1));  // 8 KB of CHR: four 2 KB banks, eight 1 KB banks
    busWrite(0x7EF0, 0x0E);            // 2 KB bank 7 -> 3
    EXPECT_EQ(mem.cpu[0x7EF0], 3);
    busWrite(0x7EF3, 0x0B);  // 1 KB bank 11 -> 3
    EXPECT_EQ(mem.cpu[0x7EF3], 3);
    busWrite(0x7EFB, 0x50);  // 8 KB bank 20 -> 4 of 16
    EXPECT_EQ(mem.cpu[0x7EFB], 4);
    // Confirms that the reduced PRG bank 4 from 0x7EFB is the one mapped in window 1.
    EXPECT_EQ(prgSlot(1), 4);
    // These registers keep the written value unchanged: 0x7EF6 is the control register used in
    // "X1-017 swapped halves", and 0x7EF7 and 0x7EFD hold raw bytes.
    busWrite(0x7EF6, 0x02);
    busWrite(0x7EF7, 0x99);
    busWrite(0x7EFD, 0x98);
    EXPECT_EQ(mem.cpu[0x7EF6], 0x02);
    EXPECT_EQ(mem.cpu[0x7EF7], 0x99);
    EXPECT_EQ(mem.cpu[0x7EFD], 0x98);
    // An address outside the register block is plain RAM.
    busWrite(0x7123, 0x42);
    EXPECT_EQ(mem.cpu[0x7123], 0x42);
    unloadTestImage();
}

// Mapper 255 has four bytes of RAM repeated across 0x5800-0x5FFF. Indices 0 and 2 start at 0x0F
// and indices 1 and 3 at 0, e.g. 0x5FFE is index 2 and 0x5C03 is index 3.
TEST(LatchBoards, Multicart255RamRepeatsEveryFourBytes) {
    ASSERT_TRUE(loadBoard(255, 8, 2));
    EXPECT_EQ(busRead(0x5800), 0x0F);
    EXPECT_EQ(busRead(0x5801), 0x00);
    EXPECT_EQ(busRead(0x5FFE), 0x0F);
    EXPECT_EQ(busRead(0x5C03), 0x00);
    // 0x5805 is index 1, so the byte reads back at 0x5801 and 0x5FFD, both index 1.
    busWrite(0x5805, 0x12);
    EXPECT_EQ(busRead(0x5801), 0x12);
    EXPECT_EQ(busRead(0x5FFD), 0x12);
    // Below $5800 page 5 is plain storage; the latch needs A15.
    busWrite(0x5123, 0x34);
    EXPECT_EQ(busRead(0x5123), 0x34);
    // The write at 0x5123 must not switch the PRG bank.
    EXPECT_EQ(prgSlots(), P32(0));
    unloadTestImage();
}

TEST(LatchBoards, Latch241PresetsByteAt5FF0) {
    ASSERT_TRUE(loadBoard(241, 2, 0));
    // The byte at 0x5FF0 is checked straight after loading, before any bus access.
    EXPECT_EQ(mem.cpu[0x5FF0], 0x40);
    unloadTestImage();
}

// Mapper 246 has registers at 0x6000-0x6007 (see RegisterEffects) and RAM from 0x6800 up to
// 0x7FFF. A write between the two must be dropped.
TEST(LatchBoards, Board246KeepsRamAbove6800) {
    ASSERT_TRUE(loadBoard(246, 8, 4));
    busWrite(0x6800, 0x55);
    busWrite(0x7FFF, 0x66);
    busWrite(0x6010, 0x77);  // neither a register nor RAM on this board
    EXPECT_EQ(mem.cpu[0x6800], 0x55);
    EXPECT_EQ(mem.cpu[0x7FFF], 0x66);
    // 0x6010 must still read 0 after the write, i.e. nothing was stored there.
    EXPECT_EQ(mem.cpu[0x6010], 0x00);
    unloadTestImage();
}

}  // namespace
}  // namespace kaplor::test
