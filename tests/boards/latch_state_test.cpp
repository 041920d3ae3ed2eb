// Save-then-load round trips of every board's state block, and random register writes that must
// never move a window outside its memory block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "boards/latch_harness.h"
#include "boards/mapper.h"
#include "core/machine.h"
#include "core/state_stream.h"

namespace kaplor::test {
namespace {

// Register addresses the boards decode exactly, mixed with uniformly random ones so that the
// address-latch multicarts and wide decoders see every line pattern.
const uint16_t kHotAddresses[] = {
    0x4018, 0x4020, 0x4100, 0x4101, 0x4FFF, 0x5000, 0x5800, 0x5803, 0x6000, 0x6001, 0x6002, 0x6003, 0x6004,
    0x6005, 0x6006, 0x6007, 0x7000, 0x7EF0, 0x7EF1, 0x7EF2, 0x7EF3, 0x7EF4, 0x7EF5, 0x7EF6, 0x7EF7, 0x7EFA,
    0x7EFB, 0x7EFC, 0x7EFD, 0x7EFE, 0x7EFF, 0x7FFD, 0x7FFE, 0x7FFF, 0x8000, 0x8001, 0x8002, 0x8003, 0x803F,
    0x8040, 0x8065, 0x8071, 0x8081, 0x8083, 0x808B, 0x8091, 0x80A4, 0x80A5, 0x8FFF, 0x9000, 0x9FFF, 0xA000,
    0xA001, 0xAFFF, 0xB000, 0xB001, 0xB002, 0xB003, 0xB005, 0xB69E, 0xBFF2, 0xC000, 0xC001, 0xC002, 0xC003,
    0xC020, 0xD000, 0xD001, 0xD002, 0xD003, 0xE000, 0xE001, 0xE002, 0xE003, 0xF000, 0xFFA1, 0xFFFF,
};
const uint16_t kLatchFetches[] = {0x0FD0, 0x0FE0, 0x1FD0, 0x1FE0, 0x0FD7, 0x1FEF};

// One random bus event: a register write, or for boards that watch the PPU a pattern fetch.
void randomEvent(std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 99);
    const int kind = pick(rng);
    if (hooks.onPpuAddress && kind < 15) {
        hooks.onPpuAddress(kind < 10 ? kLatchFetches[rng() % std::size(kLatchFetches)]
                                     : static_cast<uint16_t>(rng() & 0x3FFF));
        return;
    }
    uint16_t address;
    if (kind < 60)
        address = kHotAddresses[rng() % std::size(kHotAddresses)];
    else
        address = static_cast<uint16_t>(0x4018 + rng() % (0x10000 - 0x4018));
    // Bit 7 set on one write in eight: often enough for the boards that decode it, rare enough
    // that MMC1's reset bit lets five-write register loads complete. Small values a third of the
    // time, so that command registers select each of their data registers.
    uint8_t value = static_cast<uint8_t>(rng() & ((rng() & 7) == 0 ? 0xFF : 0x7F));
    if (rng() % 3 == 0) value &= 7;
    busWrite(address, value);
}

struct Snapshot {
    MachineState st;
    std::vector<uint8_t> cpu, ppu, board;
    int32_t override;
    std::array<uint8_t*, 8> cpuWindows;
    std::array<uint8_t*, 8> pattern;
    std::array<uint8_t*, 4> nametables;
};

Snapshot take() {
    Snapshot s;
    s.st = state;
    s.cpu.assign(mem.cpu, mem.cpu + 0x8000);
    s.ppu.assign(mem.ppu, mem.ppu + kPpuMemorySize);
    if (hooks.saveState) {
        StateWriter w(s.board);
        hooks.saveState(w);
    }
    s.override = ppuReadOverride;
    std::copy(cpuMap.window, cpuMap.window + 8, s.cpuWindows.begin());
    std::copy(ppuMap.pattern, ppuMap.pattern + 8, s.pattern.begin());
    std::copy(ppuMap.nametable, ppuMap.nametable + 4, s.nametables.begin());
    return s;
}

// What a state load does for the board: core blocks first, then the board block, then pointers.
void restore(const Snapshot& s) {
    state = s.st;
    std::memcpy(mem.cpu, s.cpu.data(), s.cpu.size());
    std::memcpy(mem.ppu, s.ppu.data(), s.ppu.size());
    StateReader r(s.board.data(), s.board.size());
    if (hooks.loadState) hooks.loadState(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u) << "loadState left bytes unread";
    ASSERT_TRUE(windowOffsetsValid(state));
    rebuildWindowPointers();
}

void expectSameWindows(const Snapshot& a, const Snapshot& b) {
    for (int w = 0; w < 8; ++w) EXPECT_EQ(a.cpuWindows[w], b.cpuWindows[w]) << "CPU window " << w;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(a.pattern[k], b.pattern[k]) << "pattern window " << k;
    for (int n = 0; n < 4; ++n) EXPECT_EQ(a.nametables[n], b.nametables[n]) << "nametable " << n;
    EXPECT_EQ(a.board, b.board) << "board block";
    EXPECT_EQ(a.override, b.override);
    EXPECT_EQ(0, std::memcmp(&a.st, &b.st, sizeof a.st)) << "machine state block";
    EXPECT_EQ(a.ppu, b.ppu) << "video memory";
}

TEST(LatchBoardState, SaveThenLoadRestoresWindowsAndRegisters) {
    struct Shape {
        int prg16, chr8;
        bool fourScreen;
    };
    const Shape shapes[] = {{16, 32, false}, {4, 0, false}, {8, 16, true}};
    for (int m : latchMappers()) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE("mapper " + std::to_string(m) + " prg16 " + std::to_string(shape.prg16) + " chr8 " +
                         std::to_string(shape.chr8));
            ASSERT_TRUE(loadBoard(m, shape.prg16, shape.chr8, shape.fourScreen));
            std::mt19937 rng(static_cast<uint32_t>(m * 7 + shape.prg16));
            for (int i = 0; i < 400; ++i) randomEvent(rng);

            const Snapshot saved = take();
            EXPECT_EQ(static_cast<int>(saved.board.size()), findBoard(m)->stateSize);

            // Carry on from the saved point: the reference for what the loaded machine must do.
            std::mt19937 after(12345u + static_cast<uint32_t>(m));
            for (int i = 0; i < 400; ++i) randomEvent(after);
            const Snapshot reference = take();

            // Scramble: a fresh power cycle and unrelated writes, then load the saved point.
            resetMachine();
            std::mt19937 noise(999u + static_cast<uint32_t>(m));
            for (int i = 0; i < 600; ++i) randomEvent(noise);
            restore(saved);
            if (HasFatalFailure()) return;
            expectSameWindows(saved, take());

            std::mt19937 again(12345u + static_cast<uint32_t>(m));
            for (int i = 0; i < 400; ++i) randomEvent(again);
            expectSameWindows(reference, take());
        }
    }
    unloadTestImage();
}

TEST(LatchBoardState, ChrSwapOfX1017SurvivesALoad) {
    ASSERT_TRUE(loadBoard(82, 8, 16));
    busWrite(0x7EF6, 0x02);  // swap the CHR halves
    const Snapshot saved = take();
    EXPECT_TRUE(saved.board.empty());
    resetMachine();  // swap bit back to 0
    restore(saved);
    busWrite(0x7EF0, 0x0A);  // 2 KB bank 5 goes to $1000 while swapped
    EXPECT_EQ(chrWindow(4), 10);
    EXPECT_EQ(chrWindow(0), 0);
    unloadTestImage();
}

TEST(LatchBoardState, RandomWritesKeepEveryWindowInsideItsBlock) {
    struct Shape {
        int prg16, chr8;
        bool fourScreen;
    };
    // Odd bank counts, a single 16 KB bank, no CHR ROM, and PRG above 512 KB.
    const Shape shapes[] = {{1, 0, false}, {2, 1, false}, {3, 3, true}, {8, 16, false}, {64, 2, false},
                            {32, 32, true}};
    for (int m : latchMappers()) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE("mapper " + std::to_string(m) + " prg16 " + std::to_string(shape.prg16) + " chr8 " +
                         std::to_string(shape.chr8));
            ASSERT_TRUE(loadBoard(m, shape.prg16, shape.chr8, shape.fourScreen));
            std::string why;
            ASSERT_TRUE(windowsInsideBlocks(&why)) << "after reset: " << why;
            std::mt19937 rng(static_cast<uint32_t>(m * 131 + shape.prg16 * 7 + shape.chr8));
            for (int i = 0; i < 4000; ++i) {
                randomEvent(rng);
                ASSERT_TRUE(windowsInsideBlocks(&why)) << "after event " << i << ": " << why;
            }
        }
    }
    unloadTestImage();
}

TEST(LatchBoardState, ForeignStateBlocksStaySafe) {
    std::mt19937 rng(77);
    for (int m : latchMappers()) {
        const BoardInfo* board = findBoard(m);
        ASSERT_TRUE(loadBoard(m, 3, 3));
        if (!hooks.loadState) continue;
        SCOPED_TRACE("mapper " + std::to_string(m));
        for (int round = 0; round < 100; ++round) {
            std::vector<uint8_t> junk(rng() % (board->stateSize + 8));
            for (uint8_t& b : junk) b = static_cast<uint8_t>(rng());
            StateReader r(junk.data(), junk.size());
            hooks.loadState(r);
            for (int i = 0; i < 40; ++i) randomEvent(rng);
            std::string why;
            ASSERT_TRUE(windowsInsideBlocks(&why)) << why;
        }
    }
    unloadTestImage();
}

}  // namespace
}  // namespace kaplor::test
