// What the game codes cost while a game plays: a frame of the demo through the runner with no
// codes and with ten (five that patch the ROM, five RAM codes written at every picture's end).
// The ROM codes give the patched bytes their own values, so the program takes the same path in
// both runs and the difference is the codes' own cost. One iteration is one frame: compare the times of /0 and /10.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/machine.h"
#include "runner/runner.h"
#include "tools/game_codes.h"

using namespace kaplor;

namespace {

const char* const kDemoPath = KAPLOR_ASSET_DIR "/demo.nes";

void BM_FrameWithCodes(benchmark::State& state) {
    FrontEnd front;
    Runner runner(front);
    RunnerSettings settings;
    settings.batteryFiles = false;
    settings.cheatFile = false;
    if (!runner.open(kDemoPath, settings).empty()) {
        state.SkipWithError("demo program not built");
        return;
    }
    for (int f = 0; f < 60; ++f) runner.runFrame();
    const int count = static_cast<int>(state.range(0));
    std::vector<GameCode> codes;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            const uint16_t address = static_cast<uint16_t>(0x8000 + 0x0C31 * (i + 1));
            const uint8_t byte = mem.prgRom[(address - 0x8000u) % mem.prgSize];
            codes.push_back({address, byte, byte});
        } else {
            codes.push_back({static_cast<uint16_t>(0x6000 + i), static_cast<uint8_t>(i), -1});
        }
    }
    runner.codes().add(codes);
    for (auto _ : state) runner.runFrame();
    state.counters["patched ROM bytes"] = static_cast<double>(runner.codes().patchedBytes());
    runner.codes().clear();
    runner.close();
}
BENCHMARK(BM_FrameWithCodes)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

// The per-frame work of ten codes alone, all of them RAM codes (the ROM codes cost nothing per
// frame): the figure to set against a frame's time above.
void BM_TenRamCodesAtThePictureEnd(benchmark::State& state) {
    FrontEnd front;
    Runner runner(front);
    RunnerSettings settings;
    settings.batteryFiles = false;
    settings.cheatFile = false;
    if (!runner.open(kDemoPath, settings).empty()) {
        state.SkipWithError("demo program not built");
        return;
    }
    std::vector<GameCode> codes;
    for (int i = 0; i < 10; ++i)
        codes.push_back({static_cast<uint16_t>(0x6000 + i), static_cast<uint8_t>(i), static_cast<int16_t>(i % 2 ? -1 : 0)});
    runner.codes().add(codes);
    for (auto _ : state) {
        runner.codes().applyFrame();
        benchmark::ClobberMemory();
    }
    runner.codes().clear();
    runner.close();
}
BENCHMARK(BM_TenRamCodesAtThePictureEnd)->Unit(benchmark::kNanosecond);

}  // namespace
