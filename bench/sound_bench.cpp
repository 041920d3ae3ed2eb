// The chunk renderer's speed in seconds of audio rendered per second of work ("x real time"),
// with all fourteen voices sounding: both pulses, triangle, noise and a looping delta sample set up
// through the registers, voice 5 started directly, and eight Namco 106 channels on voices 6-13.
// And what sound costs a whole machine: our demo program's frames with sound off and with one
// chunk rendered per frame on the same thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "core/machine.h"
#include "runner/runner.h"
#include "sound/apu.h"
#include "sound/expansion.h"
#include "sound/sound.h"
#include "sound/voices.h"

using namespace kaplor;

namespace {

uint8_t cpuBlock[0x10000];
const int8_t kVoice5Wave[8] = {40, 30, 20, 10, -10, -20, -30, -40};

void setUpMachine() {
    mem.cpu = cpuBlock;
    mem.cpuSize = sizeof cpuBlock;
    for (int w = 0; w < 8; ++w) cpuMap.window[w] = cpuBlock + w * 0x2000;
    uint32_t x = 12345;
    for (int i = 0; i < 0x1000; ++i) {  // a delta sample at $C000
        x = x * 1103515245u + 12345u;
        cpuBlock[0xC000 + i] = static_cast<uint8_t>(x >> 16);
    }
    cpuBlock[0x4015] = 0x40;
}

void startAllVoices() {
    const std::pair<uint16_t, uint8_t> writes[] = {
        {0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x00},                  // pulse 1: 7074 steps/s
        {0x4004, 0x7F}, {0x4006, 0x7F}, {0x4007, 0x01},                  // pulse 2
        {0x4008, 0xFF}, {0x400A, 0x40}, {0x400B, 0x01},                  // triangle
        {0x400C, 0x3F}, {0x400E, 0x04},                                  // noise: 27965 steps/s
        {0x4010, 0x4F}, {0x4012, 0x00}, {0x4013, 0x10},                  // looping delta sample
        {0x4015, 0x1F}, {0x4003, 0x00}, {0x4007, 0x01}, {0x400B, 0x01}, {0x400F, 0x00},
    };
    for (const auto& [address, value] : writes) apuWrite(address, value);

    voiceSetWave(5, kVoice5Wave, 8);
    voiceSetRate(5, 3000);
    voiceSetVolume(5, 20);
    voiceStart(5);

    n106SetChannelCount(8);
    n106WriteAddress(0x80);
    for (int a = 0; a < 0x40; ++a) {
        n106WriteData(static_cast<uint8_t>(a * 37));
        n106ReadData();
    }
    for (int c = 0; c < 8; ++c) {
        const int freq = 4000 + 3000 * c;
        const uint8_t regs[8] = {static_cast<uint8_t>(freq), 0, static_cast<uint8_t>(freq >> 8), 0,
                                 static_cast<uint8_t>((64 - 8) << 2), 0, static_cast<uint8_t>(c * 16), 0x0C};
        n106WriteAddress(static_cast<uint8_t>(0x80 | (0x40 + 8 * c)));
        for (uint8_t v : regs) {
            n106WriteData(v);
            n106ReadData();
        }
    }
}

void BM_RenderChunk(benchmark::State& state) {
    const int32_t engine = static_cast<int32_t>(state.range(0));
    const int32_t rate = static_cast<int32_t>(state.range(1));
    setUpMachine();
    // The CPU memory block is this file's array, which nothing may free: it is handed back when
    // the benchmark ends, however it ends (a later image load frees the blocks it finds).
    struct HandBack {
        ~HandBack() { mem = MemoryBlocks{}; }
    } handBack;
    soundSetOutput(1, rate, chunkSamplesFor(rate, 0));
    soundSetEngine(engine, 1);
    n106PowerOn();
    soundReset();
    startAllVoices();
    std::vector<int16_t> out(samplesPerChunk);
    renderChunk(out.data());
    int sounding = 0;
    for (int v = 0; v < kVoiceCount; ++v) sounding += voiceIsSounding(v);
    if (sounding != kVoiceCount) {
        state.SkipWithError("not every voice is sounding");
        return;
    }
    int64_t samples = 0;
    for (auto _ : state) {
        renderChunk(out.data());
        benchmark::DoNotOptimize(out.data());
        samples += samplesPerChunk;
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(samples) / rate, benchmark::Counter::kIsRate);
    state.SetLabel(engine == 0 ? "engine 1" : "engine 2");
}

BENCHMARK(BM_RenderChunk)->Args({0, 44100})->Args({1, 44100})->Args({0, 22050})->Args({1, 22050});

// range(0): 0 sound off, 1 engine 1, 2 engine 2 (44100 Hz). The frames run through a headless
// runner, as the command-line program runs them.
void BM_DemoFrames(benchmark::State& state) {
    const std::string demo = KAPLOR_ASSET_DIR "/demo.nes";
    const int64_t mode = state.range(0);
    RunnerSettings settings;
    settings.use = RunnerUse::headless;
    settings.batteryFiles = false;
    settings.cheatFile = false;
    settings.skip = {1, 5};
    settings.sound = mode != 0;
    settings.soundEngine = mode == 2 ? 1 : 0;
    settings.soundEffect = 1;
    settings.soundRate = 44100;
    settings.chunkSamples = 735;
    FrontEnd frontEnd;
    Runner runner(frontEnd);
    if (!std::filesystem::exists(demo) || !runner.open(demo, settings).empty()) {
        state.SkipWithError("demo.nes not assembled");
        return;
    }
    std::vector<int16_t> pcm;
    pcm.reserve(735);
    for (auto _ : state) {
        if (!runner.runFrame()) {
            state.SkipWithError("the runner stopped");
            break;
        }
        if (mode != 0) {
            pcm.clear();
            soundRenderFrameChunk(pcm);
        }
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(mode == 0 ? "sound off" : mode == 1 ? "engine 1" : "engine 2");
    runner.close();
    soundSetOutput(0, 44100, 735);
}

BENCHMARK(BM_DemoFrames)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
