// The libretro core as a front end drives it (loaded with dlopen): the cost of retro_serialize
// and retro_unserialize, which front ends call every frame for run-ahead and many times a second
// for rewind, and the frames per second through retro_run with sound. Two MMC3 images: the busy
// program of the tests in every 8 KB bank of a 256 KB PRG / 128 KB CHR image (heavy on sampled
// sound, so its states are large), and a real game of the test collection when present.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "libretro/libretro_host.h"
#include "runner/runner.h"
#include "sound/sound.h"
#include "video/palette.h"
#include "support/busy_program.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

std::string busyMmc3Image() { return writeTempFile("libretro-bench-busy.nes", busyMmc3ImageFile()); }

std::string imageFor(int which) {
    if (which == 0) return busyMmc3Image();
    if (which == 1) return std::string(KAPLOR_TESTROMS_DIR) + "/games/DROPOFF7.NES";
    return std::string(KAPLOR_ASSET_DIR) + "/demo.nes";
}

const char* nameOf(int which) { return which == 0 ? "busy MMC3" : which == 1 ? "DROPOFF7 (MMC3)" : "demo"; }

// Loads the image and plays two seconds of it; false (with the reason on `st`) when it cannot.
bool ready(LibretroHost& host, benchmark::State& st) {
    const std::string image = imageFor(static_cast<int>(st.range(0)));
    st.SetLabel(nameOf(static_cast<int>(st.range(0))));
    if (!host.ready() || !host.load(image)) {
        st.SkipWithError(("cannot load " + image).c_str());
        return false;
    }
    host.runFrames(120);
    host.audio.clear();
    return true;
}

void BM_LibretroSerialize(benchmark::State& st) {
    LibretroHost host;
    if (!ready(host, st)) return;
    std::vector<uint8_t> state(host.serialize_size());
    for (auto _ : st) {
        if (!host.serialize(state.data(), state.size())) {
            st.SkipWithError("serialize failed");
            return;
        }
        benchmark::DoNotOptimize(state.data());
    }
    st.counters["bytes"] = static_cast<double>(state.size());
}
BENCHMARK(BM_LibretroSerialize)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LibretroUnserialize(benchmark::State& st) {
    LibretroHost host;
    if (!ready(host, st)) return;
    const std::vector<uint8_t> state = host.saveState();
    for (auto _ : st) {
        if (!host.unserialize(state.data(), state.size())) {
            st.SkipWithError("unserialize failed");
            return;
        }
    }
    st.counters["bytes"] = static_cast<double>(state.size());
}
BENCHMARK(BM_LibretroUnserialize)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// retro_run with its picture and 735 samples handed to the front end every frame.
void BM_LibretroRun(benchmark::State& st) {
    LibretroHost host;
    if (!ready(host, st)) return;
    host.audio.reserve(2 * 735 * 2);
    host.keepPictures = false;  // the core's work only, not the copy a front end makes
    for (auto _ : st) {
        host.audio.clear();
        host.run();
    }
    st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibretroRun)->Arg(2)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same frames as kaplor-cli bench runs them (the runner on this thread, one sound chunk per
// frame, no picture conversion), for comparison with retro_run.
void BM_HeadlessRun(benchmark::State& st) {
    const std::string image = imageFor(static_cast<int>(st.range(0)));
    st.SetLabel(nameOf(static_cast<int>(st.range(0))));
    installDirectPalette(kDefaultPaletteNumber, {0xFF0000, 0x00FF00, 0x0000FF, 32});
    FrontEnd front;
    Runner runner(front);
    RunnerSettings s;
    s.batteryFiles = false;
    s.cheatFile = false;
    s.sound = true;
    s.soundEffect = 0;
    if (!runner.open(image, s).empty()) {
        st.SkipWithError(("cannot load " + image).c_str());
        return;
    }
    std::vector<int16_t> pcm;
    for (int f = 0; f < 120; ++f) runner.runFrame();
    for (auto _ : st) {
        pcm.clear();
        runner.runFrame();
        soundRenderFrameChunk(pcm);
    }
    st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    runner.close();
}
BENCHMARK(BM_HeadlessRun)->Arg(2)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
