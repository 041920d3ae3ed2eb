// The chunk renderer's speed in seconds of audio rendered per second of work ("x real time"),
// with all fourteen voices sounding: both pulses, triangle, noise and a looping delta sample set up
// through the registers, voice 5 started directly, and eight Namco 106 channels on voices 6-13.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/machine.h"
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
    mem.cpu = nullptr;
}

BENCHMARK(BM_RenderChunk)->Args({0, 44100})->Args({1, 44100})->Args({0, 22050})->Args({1, 22050});

}  // namespace
