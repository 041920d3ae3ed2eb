// Output settings, the sound lock, soundReset and the chunk renderer.
#include "sound/sound.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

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
    std::lock_guard<std::mutex> lock(soundMutex());
    apuReset();
    expansionReset();
    resetVoices();
    filterEngine1 = FilterHistory{};
    filterEngine2 = FilterHistory{};
    frameChunk.assign(samplesPerChunk, 0);
}

// The end of the part of a decoded delta buffer that a voice may still play: the furthest end of
// a current or pending waveform that lies in it (0 when none does).
static int32_t decodedInUse(const int8_t* buffer) {
    const auto first = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t last = first + kDecodedCapacity;
    int64_t used = 0;
    auto reach = [&](const int8_t* wave, int32_t length) {
        const auto at = reinterpret_cast<uintptr_t>(wave);
        if (!wave || length <= 0 || at < first || at >= last) return;
        used = std::max<int64_t>(used, static_cast<int64_t>(at - first) + length);
    };
    for (const Voice& v : voices) {
        reach(v.wave, v.length);
        if (v.pendingLength != 0) reach(v.pendingWave, v.pendingLength);
    }
    return static_cast<int32_t>(std::min<int64_t>(used, kDecodedCapacity));
}

// A count from a block, kept within 0..limit.
static int32_t countWithin(StateReader& in, int32_t capacity) { return std::clamp(in.i32(), 0, capacity); }

// The fixed part of a sound state block: everything but the stream and decoded-sample bytes.
constexpr size_t kSoundStateFixedBytes = offsetof(ApuState, streamBytes) + 4 * sizeof(int32_t) + sizeof voices +
                                         sizeof noiseGen + sizeof noiseWave + 2 * sizeof(FilterHistory) +
                                         sizeof vrc6 + sizeof n106 + sizeof samplePlayer;

size_t soundStateSize() {
    std::lock_guard<std::mutex> lock(soundMutex());
    size_t n = kSoundStateFixedBytes + static_cast<size_t>(std::clamp(apu.streamCount, 0, kStreamCapacity - 1));
    for (const int8_t* buffer : apu.decoded) n += static_cast<size_t>(decodedInUse(buffer));
    return n;
}

size_t soundStateSizeLimit() {
    return kSoundStateFixedBytes + static_cast<size_t>(kStreamCapacity - 1) + 2 * static_cast<size_t>(kDecodedCapacity);
}

// Voices play from waves in a few known tables. A state stores each wave pointer as the table's
// number (from 1) in the upper half of the pointer's slot and the offset in the lower half, so it
// means the same in any process; one that names no table, or runs past its end, is dropped.
static constexpr int kWaveTableCount = 7;

static void waveTables(WaveTable (&t)[kWaveTableCount]) {
    t[0] = {&kPulseWaves[0][0], sizeof kPulseWaves};
    t[1] = {kTriangleWave, sizeof kTriangleWave};
    t[2] = {noiseWave, sizeof noiseWave};
    t[3] = {&apu.decoded[0][0], sizeof apu.decoded};
    t[4] = vrc6PulseTable();
    t[5] = vrc6SawTable();
    t[6] = {n106.samples, sizeof n106.samples};
}

static uint64_t waveToState(const int8_t* wave) {
    if (!wave) return 0;
    WaveTable t[kWaveTableCount];
    waveTables(t);
    const auto at = reinterpret_cast<uintptr_t>(wave);
    for (int i = 0; i < kWaveTableCount; ++i) {
        const auto base = reinterpret_cast<uintptr_t>(t[i].base);
        if (at >= base && at < base + t[i].size) return (static_cast<uint64_t>(i + 1) << 32) | (at - base);
    }
    return 0;
}

// The wave a state names, if `length` bytes of it lie in its table; nullptr otherwise.
static const int8_t* waveFromState(uint64_t stored, int32_t length) {
    const uint64_t table = stored >> 32, offset = stored & 0xFFFFFFFFu;
    if (table == 0 || table > kWaveTableCount || length < 0) return nullptr;
    WaveTable t[kWaveTableCount];
    waveTables(t);
    const WaveTable& w = t[table - 1];
    if (offset >= w.size || static_cast<uint64_t>(length) > w.size - offset) return nullptr;
    return w.base + offset;
}

static void putWave(Voice& v, const int8_t* Voice::*field) {
    const uint64_t stored = waveToState(v.*field);
    static_assert(sizeof(v.*field) == sizeof stored);
    std::memcpy(&(v.*field), &stored, sizeof stored);
}

// False when the state named a wave that is not in a table (the wave is then nullptr).
static bool takeWave(Voice& v, const int8_t* Voice::*field, int32_t length) {
    uint64_t stored;
    std::memcpy(&stored, &(v.*field), sizeof stored);
    v.*field = waveFromState(stored, length);
    return stored == 0 || v.*field != nullptr;
}

void soundWriteState(StateWriter& out) {
    std::lock_guard<std::mutex> lock(soundMutex());
    // Registers and channels, then only the used parts of the stream and of the two decoded
    // buffers: the rest is written before it is read again.
    out.bytes(&apu, offsetof(ApuState, streamBytes));
    const int32_t streamed = std::clamp(apu.streamCount, 0, kStreamCapacity - 1);
    out.i32(streamed);
    out.i32(apu.lastWriteCycle);
    out.bytes(apu.streamBytes, static_cast<size_t>(streamed));
    for (const int8_t* buffer : apu.decoded) {
        const int32_t used = decodedInUse(buffer);
        out.i32(used);
        out.bytes(buffer, static_cast<size_t>(used));
    }
    Voice stored[kVoiceCount];
    std::memcpy(stored, voices, sizeof voices);
    for (Voice& v : stored) {
        putWave(v, &Voice::wave);
        putWave(v, &Voice::pendingWave);
    }
    out.bytes(stored, sizeof stored);
    out.bytes(&noiseGen, sizeof noiseGen);
    out.bytes(noiseWave, sizeof noiseWave);
    out.bytes(&filterEngine1, sizeof filterEngine1);
    out.bytes(&filterEngine2, sizeof filterEngine2);
    out.bytes(&vrc6, sizeof vrc6);
    out.bytes(&n106, sizeof n106);
    out.bytes(&samplePlayer, sizeof samplePlayer);
}

void soundReadState(StateReader& in) {
    std::lock_guard<std::mutex> lock(soundMutex());
    in.bytes(&apu, offsetof(ApuState, streamBytes));
    apu.streamCount = countWithin(in, kStreamCapacity - 1);
    apu.lastWriteCycle = in.i32();
    in.bytes(apu.streamBytes, static_cast<size_t>(apu.streamCount));
    for (int8_t* buffer : apu.decoded) in.bytes(buffer, static_cast<size_t>(countWithin(in, kDecodedCapacity)));
    in.bytes(voices, sizeof voices);
    for (Voice& v : voices) {
        // A voice whose wave was dropped plays nothing rather than reading outside its table.
        if (!takeWave(v, &Voice::wave, v.length)) v.length = v.playing = v.position = 0;
        if (!takeWave(v, &Voice::pendingWave, v.pendingLength)) v.pendingLength = 0;
        if (v.wave && (v.position < 0 || v.position >= v.length)) v.position = 0;
    }
    in.bytes(&noiseGen, sizeof noiseGen);
    in.bytes(noiseWave, sizeof noiseWave);
    in.bytes(&filterEngine1, sizeof filterEngine1);
    in.bytes(&filterEngine2, sizeof filterEngine2);
    in.bytes(&vrc6, sizeof vrc6);
    in.bytes(&n106, sizeof n106);
    in.bytes(&samplePlayer, sizeof samplePlayer);
}

// The parts of a chunk around the voices: chunk start, then for each sample the filtered voice
// sum, the sampled-voice player and the $4011 stream, then chunk end.
//
// The filter reads each sum with the two before it, so the voice sums are rendered two places
// into chunkSums, behind the filter history of the previous chunk; the $4011 level is the stream's
// byte for the samples the stream covers and the last written level after them.
constexpr int kSumsBehind = 2;
static int32_t chunkSums[kSumsBehind + kMaxChunkSamples];
static int32_t* const chunkMix = chunkSums + kSumsBehind;

template <int kEffect, bool kPlayer>
static inline int16_t finishSample(const int32_t* mix, int i, int32_t level) {
    int32_t y;
    switch (kEffect) {
    case 0: y = (mix[i - 2] + mix[i - 1] + mix[i]) / 3; break;
    case 1: y = mix[i]; break;
    case 2: y = (5 * mix[i - 1] - mix[i - 2] - mix[i]) / 3; break;
    default: y = 0; break;
    }
    y = std::clamp(y, -32768, 32767);
    const int32_t f = kPlayer ? sampleNext() : 0;
    return static_cast<int16_t>(std::clamp(y + f - 120 * level, -32768, 32767));
}

template <int kEffect, bool kPlayer>
static void finishSamples(int16_t* out, FilterHistory& history) {
    const int count = samplesPerChunk;
    chunkSums[0] = history.p2;
    chunkSums[1] = history.p1;
    const int streamed = std::clamp(apu.streamCount, 0, count);
    for (int i = 0; i < streamed; ++i) out[i] = finishSample<kEffect, kPlayer>(chunkMix, i, apu.streamBytes[i]);
    const int32_t level = apu.dacLevel;
    for (int i = streamed; i < count; ++i) out[i] = finishSample<kEffect, kPlayer>(chunkMix, i, level);
    history.p2 = chunkMix[count - 2];
    history.p1 = chunkMix[count - 1];
}

template <int kEffect>
static void finishSamplesWithPlayer(int16_t* out, FilterHistory& history, bool player) {
    if (player) finishSamples<kEffect, true>(out, history);
    else finishSamples<kEffect, false>(out, history);
}

static void finishChunk(int16_t* out) {
    FilterHistory& history = soundEngine == 0 ? filterEngine1 : filterEngine2;
    // The player only starts from a register write, never within a chunk.
    const bool player = samplePlayer.active != 0;
    switch (soundEffect) {
    case 0: finishSamplesWithPlayer<0>(out, history, player); break;
    case 1: finishSamplesWithPlayer<1>(out, history, player); break;
    case 2: finishSamplesWithPlayer<2>(out, history, player); break;
    default: finishSamplesWithPlayer<3>(out, history, player); break;
    }
    apuConsumeStream();
    apuEndChunk();
}

static void startChunk() {
    cycleCounter = 0;
    apu.lastWriteCycle = 0;
    apuPrepareStream();
}

static void renderChunkLocked(int16_t* out) {
    startChunk();
    if (soundEngine == 0) renderVoicesEngine1(chunkMix, samplesPerChunk, apuStepSamples);
    else renderVoicesEngine2(chunkMix, samplesPerChunk, apuStepSamples);
    finishChunk(out);
}

void renderChunkPlain(int16_t* buffer) {
    std::lock_guard<std::mutex> lock(soundMutex());
    startChunk();
    for (int i = 0; i < samplesPerChunk; ++i) {
        apuStepSample();
        chunkMix[i] = soundEngine == 0 ? mixSampleEngine1(0, kVoiceCount) : mixSampleEngine2(0, kVoiceCount);
    }
    finishChunk(buffer);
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

}  // namespace kaplor
