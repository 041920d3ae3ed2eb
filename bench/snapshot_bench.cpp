// What a whole-machine snapshot costs (rewind and run-ahead take one every frame): the save state
// with the machine extras appended, and putting both back, for an MMC3 image (256 KB PRG, 128 KB
// CHR ROM) whose busy program (tests/support/busy_program.h) has run for a second with sound. The
// sound unit then holds a captured $4011 stream and decoded delta samples; the program's samples
// have random lengths up to 4 KB (32 KB decoded), longer than most games', so the extras here are
// larger than a game's usually are ("extras bytes").
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/machine.h"
#include "core/machine_snapshot.h"
#include "core/rom_image.h"
#include "core/save_memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "persist/save_state.h"
#include "runner/runner.h"
#include "sound/sound.h"
#include "support/busy_program.h"

using namespace kaplor;

namespace {

// An iNES image of `mapper` with 16 x 16 KB of PRG and 16 x 8 KB of CHR ROM, each byte its bank
// number; the busy program goes in once the image is loaded.
std::vector<uint8_t> imageBytes(int mapper) {
    std::vector<uint8_t> file = {'N', 'E', 'S', 0x1A, 16, 16, static_cast<uint8_t>((mapper & 0x0F) << 4),
                                 static_cast<uint8_t>(mapper & 0xF0), 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 16 * 0x4000u; ++i) file.push_back(static_cast<uint8_t>(i >> 13));
    for (uint32_t i = 0; i < 16 * 0x2000u; ++i) file.push_back(static_cast<uint8_t>(i >> 10));
    return file;
}

// Loads the MMC3 image once, with sound on, and runs the busy program for 60 frames (a chunk of
// sound half-way through each, as the sound thread would render it).
bool machineReady() {
    static const bool ready = [] {
        const std::vector<uint8_t> file = imageBytes(4);
        parseImageBytes("snapshot-bench.nes", file.data(), file.size());
        batteryFileImage.clear();
        if (!loadParsedImage()) return false;
        resetMachine();
        test::installBusyProgram();
        resetCpu();
        soundSetOutput(1, 44100, chunkSamplesFor(44100, 0));
        soundSetEngine(0, 1);
        soundReset();
        beginLineLoop();
        std::vector<int16_t> pcm;
        for (int frame = 0; frame < 60; ++frame) {
            for (int pass = 0; pass < 2 * 262; ++pass) {
                int request = runLineSlice();
                const bool ended = frameEnd != 0;
                request = delayedNmi(request);
                enterInterrupt(request);
                if (pass == 131) soundRenderFrameChunk(pcm);
                if (ended) break;
            }
        }
        return true;
    }();
    return ready;
}

void BM_SnapshotSave(benchmark::State& st) {
    if (!machineReady()) {
        st.SkipWithError("image did not load");
        return;
    }
    size_t bytes = 0;
    for (auto _ : st) {
        std::vector<uint8_t> snapshot = saveStateToBytes();
        writeMachineExtras(snapshot);
        bytes = snapshot.size();
        benchmark::DoNotOptimize(snapshot.data());
    }
    st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotSave)->Unit(benchmark::kMicrosecond);

void BM_SnapshotRestore(benchmark::State& st) {
    if (!machineReady()) {
        st.SkipWithError("image did not load");
        return;
    }
    std::vector<uint8_t> snapshot = saveStateToBytes();
    const size_t stateSize = snapshot.size();
    writeMachineExtras(snapshot);
    const uint8_t* extras = snapshot.data() + stateSize;
    const size_t extrasSize = snapshot.size() - stateSize;
    for (auto _ : st) {
        const bool ok = machineExtrasValid(extras, extrasSize) && loadStateFromBytes(snapshot.data(), stateSize);
        if (!ok) {
            st.SkipWithError("snapshot refused");
            return;
        }
        readMachineExtras(extras, extrasSize);
    }
    st.counters["extras bytes"] = static_cast<double>(extrasSize);
}
BENCHMARK(BM_SnapshotRestore)->Unit(benchmark::kMicrosecond);

// The extras alone, both ways.
void BM_SnapshotExtrasOnly(benchmark::State& st) {
    if (!machineReady()) {
        st.SkipWithError("image did not load");
        return;
    }
    std::vector<uint8_t> extras;
    for (auto _ : st) {
        extras.clear();
        writeMachineExtras(extras);
        readMachineExtras(extras.data(), extras.size());
    }
    st.counters["bytes"] = static_cast<double>(extras.size());
}
BENCHMARK(BM_SnapshotExtrasOnly)->Unit(benchmark::kMicrosecond);

// The runner's own door, on a real MMC3 game of the test collection (skipped without it): two
// seconds played with sound, then a snapshot, and a restore of it.
Runner* runnerOnGame() {
    static FrontEnd frontEnd;
    static Runner runner(frontEnd);
    static const bool ready = [] {
        const std::string path = KAPLOR_TESTROMS_DIR "/games/DROPOFF7.NES";
        RunnerSettings s;
        s.batteryFiles = false;
        s.cheatFile = false;
        s.sound = true;
        if (!runner.open(path, s).empty()) return false;
        std::vector<int16_t> pcm;
        for (int f = 0; f < 120 && runner.runFrame(); ++f) soundRenderFrameChunk(pcm);
        return true;
    }();
    return ready ? &runner : nullptr;
}

void BM_RunnerSnapshot(benchmark::State& st) {
    Runner* runner = runnerOnGame();
    if (!runner) {
        st.SkipWithError("test collection's MMC3 game not found");
        return;
    }
    size_t bytes = 0;
    for (auto _ : st) {
        std::vector<uint8_t> snapshot = runner->snapshot();
        bytes = snapshot.size();
        benchmark::DoNotOptimize(snapshot.data());
    }
    st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RunnerSnapshot)->Unit(benchmark::kMicrosecond);

void BM_RunnerRestore(benchmark::State& st) {
    Runner* runner = runnerOnGame();
    if (!runner) {
        st.SkipWithError("test collection's MMC3 game not found");
        return;
    }
    const std::vector<uint8_t> snapshot = runner->snapshot();
    for (auto _ : st) {
        if (!runner->restore(snapshot.data(), snapshot.size())) {
            st.SkipWithError("snapshot refused");
            return;
        }
    }
    st.counters["bytes"] = static_cast<double>(snapshot.size());
}
BENCHMARK(BM_RunnerRestore)->Unit(benchmark::kMicrosecond);

}  // namespace
