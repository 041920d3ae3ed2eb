// Table-driven checks over every board with an interrupt counter (and the MMC3 relatives without
// one): power-on, the state block's size and round trip, and random register traffic that must
// never move a window outside its block.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "support/test_image.h"
#include "boards/counter_harness.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

const int kCounterBoards[] = {4,  16, 18, 19, 21, 23, 24, 25, 26,  33,  40,  64,  65,  67,  69,  73,  74,  83, 85,
                              90, 91, 112, 114, 115, 117, 118, 119, 187, 248, 249, 250, 251, 252, 254, 256, 257, 258};

struct Layout {
    int prg16;
    int chr8;
};
// A common size, CHR RAM, the smallest image, sizes that are not powers of two, and a large one
// (above 256 KB of PRG and CHR, where several boards change layout).
const Layout kLayouts[] = {{8, 16}, {8, 0}, {1, 1}, {3, 3}, {32, 64}};

ImageSpec specFor(int mapper, Layout l) {
    ImageSpec s;
    s.mapper = mapper;
    s.prg16 = l.prg16;
    s.chr8 = mapper == 251 ? 256 : l.chr8;  // the loader gives mapper 251 256 CHR banks
    return s;
}

// Addresses a board may decode: anywhere from $4018 up, with a bias towards the low address bits
// and the page starts that register maps use.
// Exact register addresses of the boards that decode single addresses.
const uint16_t kSpecialAddresses[] = {0x4800, 0x5000, 0x5001, 0x5080, 0x5800, 0x6000, 0x6001, 0x6100, 0x7000,
                                      0x7006, 0x7007, 0x7EF0, 0x8000, 0x8001, 0x8003, 0x8100, 0x8200, 0x8201,
                                      0x8300, 0x8310, 0x8800, 0x8801, 0x870D, 0x870F, 0x8C05, 0x8F00, 0x8F01,
                                      0x9004, 0x9008, 0xA001, 0xC002, 0xC003, 0xC005, 0xD000, 0xE002, 0xE003,
                                      0xF000, 0xF001, 0xF002, 0xF004, 0xF008, 0xF408, 0xF800};
// Values that trigger presets, overrides and sequences.
const uint8_t kSpecialValues[] = {0x00, 0x02, 0x06, 0x0F, 0x10, 0x1F, 0x26, 0x28, 0x2A, 0x30, 0x3F,
                                  0x40, 0x80, 0x88, 0x8E, 0xB0, 0xC0, 0xE0, 0xEE, 0xF0, 0xFF};

uint8_t randomValue(std::mt19937& rng) {
    const uint32_t r = rng();
    if ((r & 3) == 0) return kSpecialValues[(r >> 2) % std::size(kSpecialValues)];
    return static_cast<uint8_t>(r >> 8);
}

uint16_t randomAddress(std::mt19937& rng) {
    const uint32_t r = rng();
    if ((r & 0x70) == 0) return kSpecialAddresses[(r >> 8) % std::size(kSpecialAddresses)];
    switch (r & 3) {
    case 0: return static_cast<uint16_t>(0x4018 + (r >> 2) % (0x10000 - 0x4018));
    case 1: return static_cast<uint16_t>(((5 + (r >> 2) % 11) << 12) | ((r >> 8) & 0x0F));
    case 2: return static_cast<uint16_t>(((5 + (r >> 2) % 11) << 12) | ((r >> 8) & 0x0F0F));
    default: return static_cast<uint16_t>(((8 + (r >> 2) % 8) << 12) | ((r >> 8) & 0x0813));
    }
}

void randomTraffic(std::mt19937& rng, int writes, bool checkEach) {
    for (int i = 0; i < writes; ++i) {
        const uint16_t a = randomAddress(rng);
        poke(a, randomValue(rng));
        if ((rng() & 7) == 0) peek(randomAddress(rng));
        if ((rng() & 15) == 0) lineStep(static_cast<int>(rng() % 262));
        if (checkEach) {
            ASSERT_TRUE(windowsConsistent()) << "after writing $" << std::hex << a;
        }
    }
}

std::string name(int mapper, Layout l) {
    return "mapper " + std::to_string(mapper) + " prg16=" + std::to_string(l.prg16) + " chr8=" + std::to_string(l.chr8);
}

class CounterBoards : public ::testing::Test {
protected:
    void TearDown() override { unloadTestImage(); }
};

}  // namespace

TEST_F(CounterBoards, EveryRowIsBuiltAndLoads) {
    for (int mapper : kCounterBoards) {
        const BoardInfo* row = findBoard(mapper);
        ASSERT_NE(row, nullptr) << mapper;
        EXPECT_NE(row->reset, nullptr) << mapper;
        for (const Layout& l : kLayouts) {
            SCOPED_TRACE(name(mapper, l));
            ASSERT_TRUE(loadTestImage(specFor(mapper, l)));
            EXPECT_TRUE(isMapperSupported());
            EXPECT_TRUE(windowsConsistent());
            // Pages 8-15 always have a write handler after the reset.
            for (int p = 8; p < 16; ++p) EXPECT_NE(cpuMap.writeHandler[p], nullptr);
            // The table's state size is what the board writes.
            EXPECT_EQ(saveBoard().size(), static_cast<size_t>(row->stateSize));
            EXPECT_EQ(hooks.saveState != nullptr, row->stateSize > 0);
            EXPECT_EQ(hooks.loadState != nullptr, row->stateSize > 0);
        }
    }
}

TEST_F(CounterBoards, RandomWritesNeverLeaveTheBlocks) {
    std::mt19937 rng(20240611);
    for (int mapper : kCounterBoards)
        for (const Layout& l : kLayouts) {
            SCOPED_TRACE(name(mapper, l));
            ASSERT_TRUE(loadTestImage(specFor(mapper, l)));
            showPicture();
            randomTraffic(rng, 6000, true);
            if (HasFatalFailure()) return;
        }
}

// A state block of any content (a foreign or damaged file) must leave the board usable: later
// writes and line steps keep every window inside its block.
TEST_F(CounterBoards, ForeignStateBlocksStayBounded) {
    std::mt19937 rng(77);
    for (int mapper : kCounterBoards) {
        const BoardInfo* row = findBoard(mapper);
        if (row->stateSize == 0) continue;
        for (const Layout& l : {kLayouts[0], kLayouts[1], kLayouts[4]}) {
            SCOPED_TRACE(name(mapper, l));
            ASSERT_TRUE(loadTestImage(specFor(mapper, l)));
            showPicture();
            for (int trial = 0; trial < 6; ++trial) {
                std::vector<uint8_t> junk(static_cast<size_t>(row->stateSize));
                for (auto& b : junk) b = static_cast<uint8_t>(rng());
                if (trial == 4) junk.resize(junk.size() / 2);  // short file
                if (trial == 3)
                    for (auto& b : junk) b = 0xFF;  // every field -1
                const MachineState kept = state;
                loadBoard(junk);
                state = kept;
                rebuildWindowPointers();
                randomTraffic(rng, 800, true);
                for (int line = 0; line < 262; ++line) lineStep(line);
                ASSERT_TRUE(windowsConsistent());
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Save the board block, scramble the board with more traffic, load the block and the saved
// memory map back: every window shows what it showed, the block saves identically, and the
// counter goes on to request the same interrupts.
TEST_F(CounterBoards, StateRoundTrip) {
    std::mt19937 rng(4242);
    for (int mapper : kCounterBoards) {
        const BoardInfo* row = findBoard(mapper);
        for (const Layout& l : {kLayouts[0], kLayouts[1], kLayouts[3]}) {
            SCOPED_TRACE(name(mapper, l));
            ASSERT_TRUE(loadTestImage(specFor(mapper, l)));
            showPicture();
            randomTraffic(rng, 400, false);
            for (int line = 0; line < 100; ++line) lineStep(line);

            const Windows before = snapshot();
            const std::vector<uint8_t> block = saveBoard();
            std::vector<int> firstRun;
            for (int i = 0; i < 700; ++i)
                if (lineStep((100 + i) % 262)) firstRun.push_back(i);

            randomTraffic(rng, 400, false);
            for (int k = 0; k < 8; ++k)
                if (state.chrRamWritable) std::memset(ppuMap.pattern[k], static_cast<int>(rng() & 0xFF), 16);
            std::memset(&regs, 0x5A, sizeof regs);

            state = before.st;
            loadBoard(block);
            rebuildWindowPointers();
            for (int w = 0; w < 8; ++w) EXPECT_EQ(cpuMap.window[w], before.cpu[w]) << "CPU window " << w;
            for (int k = 0; k < 8; ++k) EXPECT_EQ(ppuMap.pattern[k], before.pattern[k]) << "pattern window " << k;
            for (int n = 0; n < 4; ++n) EXPECT_EQ(ppuMap.nametable[n], before.nametable[n]) << "nametable " << n;
            EXPECT_EQ(saveBoard(), block);
            if (row->stateSize > 0) {
                std::vector<int> secondRun;
                for (int i = 0; i < 700; ++i)
                    if (lineStep((100 + i) % 262)) secondRun.push_back(i);
                EXPECT_EQ(secondRun, firstRun);
            }
        }
    }
}
