// Output settings, the sound lock, soundReset and the chunk renderer.
#include "sound/sound.h"

#include <algorithm>
#include <bit>

#include "core/doderid.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "sound/apu.h"
#include "sound/expansion.h"
#include "sound/voices.h"

namespace kaplor {

static_assert(std::endian::native == std::endian::little, "chunks are stored as 16-bit little-endian PCM");

int32_t soundEnabled = 0;
int32_t soundRate = 44100;
int32_t samplesPerChunk = 735;
int32_t soundEngine = 0;
int32_t soundEffect = 0;

static FilterHistory filterEngine1;
static FilterHistory filterEngine2;
static std::vector<int16_t> frameChunk;  // the chunk buffer of headless runs

std::mutex& soundMutex() {
    static std::mutex m;
    return m;
}

int32_t chunkSamplesFor(int32_t rate, int32_t bufferSize) {
    bufferSize = std::clamp(bufferSize, 0, 10);
    return rate == 22050 ? 368 + 36 * bufferSize : 735 + 73 * bufferSize;
}

void soundSetOutput(int32_t enabled, int32_t rate, int32_t chunkSamples) {
    std::lock_guard<std::mutex> lock(soundMutex());
    soundEnabled = enabled ? 1 : 0;
    if (!soundEnabled) {
        soundRate = 44100;
        samplesPerChunk = 735;
        return;
    }
    soundRate = rate == 22050 ? 22050 : 44100;
    samplesPerChunk = std::clamp(chunkSamples, 1, kMaxChunkSamples);
}

void soundSetEngine(int32_t engine, int32_t effect) {
    std::lock_guard<std::mutex> lock(soundMutex());
    soundEngine = engine == 1 ? 1 : 0;
    soundEffect = effect;
}

void soundReset() {
    // The sample file is read and deciphered before the lock is taken.
    loadVoiceSamples(rom.kind == kImageCartridge && rom.mapper == 86);
    std::lock_guard<std::mutex> lock(soundMutex());
    apuReset();
    expansionReset();
    resetVoices();
    filterEngine1 = FilterHistory{};
    filterEngine2 = FilterHistory{};
    frameChunk.assign(samplesPerChunk, 0);
}

// The parts of a chunk around the voices: chunk start, then for each sample the filtered voice
// sum, the sampled-voice player and the $4011 stream, then chunk end.
template <int kEffect>
static void finishSamples(const int32_t* mix, int16_t* out, FilterHistory& history, bool player) {
    FilterHistory h = history;
    for (int i = 0; i < samplesPerChunk; ++i) {
        const int32_t e = toneFilter(h, mix[i], kEffect);
        const int32_t f = player ? sampleNext() : 0;
        out[i] = static_cast<int16_t>(std::clamp(e + f - 120 * apuStreamLevel(i), -32768, 32767));
    }
    history = h;
}

static void finishChunk(const int32_t* mix, int16_t* out) {
    FilterHistory& history = soundEngine == 0 ? filterEngine1 : filterEngine2;
    // The player only starts from a register write, never within a chunk.
    const bool player = samplePlayer.active != 0;
    switch (soundEffect) {
    case 0: finishSamples<0>(mix, out, history, player); break;
    case 1: finishSamples<1>(mix, out, history, player); break;
    case 2: finishSamples<2>(mix, out, history, player); break;
    default: finishSamples<3>(mix, out, history, player); break;
    }
    apuConsumeStream();
    apuEndChunk();
}

static void startChunk() {
    cycleCounter = 0;
    apu.lastWriteCycle = 0;
    apuPrepareStream();
}

static int32_t chunkMix[kMaxChunkSamples];

static void renderChunkLocked(int16_t* out) {
    startChunk();
    if (soundEngine == 0) renderVoicesEngine1(chunkMix, samplesPerChunk, apuStepSamples);
    else renderVoicesEngine2(chunkMix, samplesPerChunk, apuStepSamples);
    finishChunk(chunkMix, out);
}

void renderChunkPlain(int16_t* buffer) {
    std::lock_guard<std::mutex> lock(soundMutex());
    startChunk();
    for (int i = 0; i < samplesPerChunk; ++i) {
        apuStepSample();
        chunkMix[i] = soundEngine == 0 ? mixSampleEngine1(0, kVoiceCount) : mixSampleEngine2(0, kVoiceCount);
    }
    finishChunk(chunkMix, buffer);
}

void renderChunk(int16_t* buffer) {
    std::lock_guard<std::mutex> lock(soundMutex());
    renderChunkLocked(buffer);
}

void soundRenderFrameChunk(std::vector<int16_t>& out) {
    std::lock_guard<std::mutex> lock(soundMutex());
    frameChunk.resize(samplesPerChunk);
    renderChunkLocked(frameChunk.data());
    out.insert(out.end(), frameChunk.begin(), frameChunk.end());
}

std::atomic<int32_t> soundFeedOn{0};

void soundFeed() {
    if (soundFeedOn.load(std::memory_order_relaxed)) soundStreamFill();
}

bool soundStart() {
    soundReset();
    const bool running = soundStreamStart();
    soundFeedOn = running ? 1 : 0;
    emulator.soundRunning = 1;
    return running;
}

void soundStop() {
    soundFeedOn = 0;
    soundStreamStop();
    emulator.soundRunning = 0;
}

}  // namespace kaplor
