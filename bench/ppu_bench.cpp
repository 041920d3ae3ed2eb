// Cost of the scanline renderer. A frame is 240 lines, and the whole machine should run at
// 5000 frames per second or more, so a drawn line must stay well below 0.5 microseconds.
//
// The machine here is just the memory blocks the renderer reads, filled with a busy picture:
// every background tile opaque in places, attribute bytes mixed, fine X scroll, and eight sprites
// on the measured line (flipped, behind and in front, overlapping).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "boards/mapper.h"
#include "core/machine.h"
#include "ppu/ppu.h"

using namespace kaplor;

namespace {

alignas(64) uint8_t cpuBlock[0x8000];
alignas(64) uint8_t ppuBlock[kPpuMemorySize];
alignas(64) uint8_t spriteBlock[kSpriteRamSize];
alignas(64) uint8_t frameBlock[kFrameBufferSize];

// spreadSprites: all 64 sprites are 8x16 and spread down the picture, about four on each line;
// otherwise eight 8x8 sprites sit on line 100 and the others below the picture.
void setUpMachine(bool spreadSprites) {
    mem.cpu = cpuBlock;
    mem.cpuSize = sizeof cpuBlock;
    mem.ppu = ppuBlock;
    mem.spriteRam = spriteBlock;
    mem.frameBuffer = frameBlock;
    for (int k = 0; k < 8; ++k) {
        state.chrOffset[k] = k * kPatternWindowSize;
        state.chrFromRom[k] = 0;
        ppuMap.pattern[k] = mem.ppu + state.chrOffset[k];
    }
    mirrorVertical();
    hooks = MapperHooks{};

    std::mt19937 rng(7);
    for (int i = 0; i < 0x2000; ++i) ppuBlock[i] = static_cast<uint8_t>(rng() & rng());  // about 44% opaque
    for (int i = 0x2000; i < 0x2800; ++i) ppuBlock[i] = static_cast<uint8_t>(rng());
    for (int i = 0; i < 64; ++i) ColourLut[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 32; ++i) ppuBlock[0x3F00 + i] = static_cast<uint8_t>((i * 7 + 1) & 0x3F);
    ppuRebuildPaletteColours();

    for (int i = 0; i < 64; ++i) {
        uint8_t* s = spriteBlock + 4 * i;
        s[0] = static_cast<uint8_t>(spreadSprites ? i * 15 / 4 : (i < 8 ? 99 : 0xF0));
        s[1] = static_cast<uint8_t>(rng());
        s[2] = static_cast<uint8_t>(((i & 3) << 6) | ((i & 4) << 3) | (i & 3));
        s[3] = static_cast<uint8_t>(i * 29 + 5);
    }
    ppuResetDetector();
    // Background from $0000; sprites from $1000, or by tile number when 8x16.
    ppuWriteRegister(0x2000, spreadSprites ? 0x28 : 0x08);
    ppuWriteRegister(0x2001, 0x1E);
    ppuWriteRegister(0x2005, 0x2B);  // coarse X 5, fine X 3
    ppuWriteRegister(0x2005, 0x00);
    ppuSetOptions(false, true);
}

// The machine of one benchmark: its memory blocks are this file's arrays, which nothing may free,
// so they are handed back when the benchmark ends (a later image load frees the blocks it finds).
struct BenchMachine {
    explicit BenchMachine(bool spreadSprites) { setUpMachine(spreadSprites); }
    ~BenchMachine() {
        mem = MemoryBlocks{};
        hooks = MapperHooks{};
    }
    BenchMachine(const BenchMachine&) = delete;
    BenchMachine& operator=(const BenchMachine&) = delete;
};

void reportLines(benchmark::State& st, int linesPerIteration) {
    const double lines = static_cast<double>(st.iterations()) * linesPerIteration;
    st.counters["lines/s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
}

// One visible line with the full background and eight sprites.
void BM_BusyLine(benchmark::State& st) {
    BenchMachine machine(false);
    for (auto _ : st) {
        ppuDrawLine(100);
        benchmark::DoNotOptimize(frameBlock[100 * kFrameBufferPitch + 8]);
    }
    reportLines(st, 1);
}
BENCHMARK(BM_BusyLine);

// The same line while a board watches every pattern fetch (a latch board such as mapper 9/10).
void countFetch(uint16_t a) { benchmark::DoNotOptimize(a); }
void BM_BusyLineWatched(benchmark::State& st) {
    BenchMachine machine(false);
    hooks.onPpuAddress = countFetch;
    for (auto _ : st) {
        ppuDrawLine(100);
        benchmark::DoNotOptimize(frameBlock[100 * kFrameBufferPitch + 8]);
    }
    hooks.onPpuAddress = nullptr;
    reportLines(st, 1);
}
BENCHMARK(BM_BusyLineWatched);

// A whole drawn frame with sprites all over it, top and bottom blanked as by default.
void BM_BusyFrame(benchmark::State& st) {
    BenchMachine machine(true);
    ppuSetOptions(false, false);
    for (auto _ : st) {
        ppuStartFrame();
        for (int line = 0; line < 240; ++line) ppuDrawLine(line);
        benchmark::DoNotOptimize(frameBlock[0]);
    }
    st.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    reportLines(st, 240);
}
BENCHMARK(BM_BusyFrame);

// A frame the frame-skip logic does not draw: only the sprite-0 probe runs.
void BM_SkippedFrame(benchmark::State& st) {
    BenchMachine machine(true);
    for (auto _ : st) {
        ppuStartFrame();
        for (int line = 0; line < 240; ++line) ppuProbeLine(line);
        benchmark::DoNotOptimize(cpuBlock[0x2002]);
    }
    st.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkippedFrame);

}  // namespace
