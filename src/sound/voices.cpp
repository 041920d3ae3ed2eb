// The voice mixer's two engines. Engine 1 integrates the waveform over each output sample,
// weighting the waveform steps by the part of the sample they cover; engine 2 averages the
// waveform steps passed during the sample and holds the result, which is cheaper. Both work in
// integers only. Products that can leave 32 bits for extreme rates (an expansion chip's frequency
// multiplier) are taken in 64 bits; for every rate that fits, the results are the same as with
// 32-bit arithmetic.
//
// The mixer has one code path: plain scalar integer code, which compilers vectorise where they
// can. Results never depend on the processor.
#include "sound/voices.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "sound/sound.h"

namespace kaplor {

Voice voices[kVoiceCount];
NoiseGenerator noiseGen;
int8_t noiseWave[2];

// Voice operations. While the chunk renderer runs the sequencer ahead of the voices, operations
// are logged with their sample instead of applied; each voice applies its own when it reaches
// that sample. Both ways go through applyOp, so they mean the same.
enum OpKind : uint8_t { kOpRate, kOpVolume, kOpWave, kOpLoop, kOpStart, kOpRelease, kOpRewind, kOpReset };

struct LoggedOp {
    int32_t sample;
    int32_t voice;
    OpKind kind;
    int32_t value;
    const int8_t* data;
};

// The sequencer runs ahead by at most a segment. One of its samples issues at most 20 operations
// (7 per pulse, 2 for the triangle, 4 for the noise), so a segment's log always fits.
constexpr int kSegmentSamples = 256;
constexpr int kOpLogCapacity = kSegmentSamples * 24;
static LoggedOp opLog[kOpLogCapacity];
static int opCount = 0;
static bool deferOps = false;
static int32_t opSample = 0;

static inline void applyOp(Voice& v, OpKind kind, int32_t value, const int8_t* data) {
    switch (kind) {
    case kOpRate:
        v.pendingRate = value;
        v.rateChanged = 1;
        break;
    case kOpVolume:
        v.pendingVolume = value;
        v.volumeChanged = 1;
        break;
    case kOpWave:
        v.pendingWave = data;
        v.pendingLength = value;
        break;
    case kOpLoop: v.loop = value; break;
    case kOpStart:
        v.keyOn = 1;
        v.playing = 1;
        break;
    case kOpRelease: v.keyOn = 0; break;
    case kOpRewind:
        v.position = 0;
        v.phase = 0;
        v.step = 0;
        break;
    case kOpReset:
        v.position = 0;
        v.step = 0;
        v.playing = 0;
        break;
    }
}

void voiceOpSample(int32_t sample) { opSample = sample; }

static inline void voiceOp(int v, OpKind kind, int32_t value = 0, const int8_t* data = nullptr) {
    if (deferOps && opCount < kOpLogCapacity) {
        opLog[opCount++] = LoggedOp{opSample, v, kind, value, data};
        return;
    }
    applyOp(voices[v], kind, value, data);
}

void voiceSetRate(int v, int32_t rate) { voiceOp(v, kOpRate, rate); }
void voiceSetVolume(int v, int32_t volume) { voiceOp(v, kOpVolume, volume); }
void voiceSetWave(int v, const int8_t* data, int32_t length) {
    // A waveform without data would have nothing to play: keep the current one instead.
    if (!data || length <= 0) return;
    voiceOp(v, kOpWave, length, data);
}
void voiceSetLoop(int v, int32_t loop) { voiceOp(v, kOpLoop, loop); }
void voiceStart(int v) { voiceOp(v, kOpStart); }
void voiceRelease(int v) { voiceOp(v, kOpRelease); }
void voiceRewind(int v) { voiceOp(v, kOpRewind); }
void voiceReset(int v) { voiceOp(v, kOpReset); }

int32_t voiceIsSounding(int v) { return voices[v].sounding; }

void noiseSetShortMode(int32_t shortMode) { noiseGen.shortMode = shortMode != 0; }

void resetVoices() {
    std::memset(voices, 0, sizeof voices);
    for (Voice& v : voices) {
        v.loop = 1;
        v.fresh = 1;
    }
    noiseGen.longReg = 1;
    noiseGen.shortReg = 1;
    noiseGen.shortMode = 0;
    noiseWave[0] = noiseWave[1] = 0;
}

static inline void latch(Voice& v) {
    if (v.rateChanged) {
        v.rate = v.pendingRate;
        v.rateChanged = 0;
    }
    if (v.volumeChanged) {
        v.volume = v.pendingVolume;
        v.volumeChanged = 0;
    }
    if (v.pendingLength != 0) {
        v.wave = v.pendingWave;
        v.length = v.pendingLength;
        v.pendingLength = 0;
    }
}

// One step of the noise shift register; the new bit becomes the noise waveform's entry at the
// voice's position.
static inline void noiseStep(int32_t position) {
    int32_t bit;
    if (noiseGen.shortMode) {
        int32_t r = noiseGen.shortReg << 1;
        if (r & 0x40) r ^= 0x21;
        noiseGen.shortReg = r & 0x3F;
        bit = r & 1;
    } else {
        int32_t r = noiseGen.longReg << 1;
        if (r & 0x4000) r ^= 0x91;
        noiseGen.longReg = r & 0x3FFF;
        bit = r & 1;
    }
    noiseWave[position & 1] = bit ? 1 : -1;
}

// Moves the voice one waveform step on. Returns true when it wrapped; `next` receives the sample
// at the new position (after a latch when the voice loops), or `endValue` when it stopped.
template <bool kNoise>
static inline bool advance(Voice& v, int32_t& next, bool lastOnStop) {
    v.position += 1;
    if (v.position < v.length) {
        if constexpr (kNoise) noiseStep(v.position);
        next = v.wave[v.position];
        return false;
    }
    const int8_t* endWave = v.wave;
    const int32_t endLength = v.length;
    v.position = 0;
    if constexpr (kNoise) noiseStep(0);
    if (v.keyOn && v.loop) {
        latch(v);
        next = v.wave[0];
    } else {
        next = lastOnStop ? endWave[endLength - 1] : 0;
        v.playing = 0;
    }
    return true;
}

template <bool kNoise>
static inline int32_t engine1Voice(Voice& v, const int32_t rate) {
    if (!v.playing) {
        v.step = v.phase = v.position = 0;
        v.sounding = 0;
        return 0;
    }
    v.sounding = 1;
    if (v.position == 0 && v.step == 0) {
        latch(v);
        v.step = v.rate;
    }
    if (v.step == 0 || v.rate == 0 || v.wave == nullptr) return 0;
    v.phase += v.step;
    if (v.phase < rate) return v.wave[v.position] * v.volume;

    int64_t acc = 0;
    bool wrapped = false;
    int32_t next = 0;
    while (v.phase >= rate) {
        v.phase -= rate;
        const int32_t s = v.wave[v.position];
        const int32_t vol = v.volume;
        wrapped |= advance<kNoise>(v, next, false);
        acc += static_cast<int64_t>(std::min(v.step - v.phase, rate)) * s * vol;
    }
    const int32_t o =
        static_cast<int32_t>((static_cast<int64_t>(v.phase) * next * v.volume + acc) / v.step);
    if (wrapped) {
        const int32_t old = v.step;
        v.step = v.rate;
        if (v.step == 0 && v.position != 0) v.position = 0;
        if (v.step != old) v.phase = static_cast<int32_t>(static_cast<int64_t>(v.phase) * v.step / old);
    }
    return o;
}

static inline int32_t engine2Step(int32_t outputRate, int32_t rate) {
    return rate ? outputRate * 5000 / rate : 0;
}

// kDecay: false when the caller has already let `held` decay for this sample.
template <bool kNoise, bool kDecay = true>
static inline int32_t engine2Voice(Voice& v, const int32_t rate) {
    if constexpr (kDecay) v.held -= v.held >> 7;
    if (!v.playing) {
        v.step = v.phase = v.position = 0;
        v.sounding = 0;
        v.fresh = 1;
        return v.held;
    }
    v.sounding = 1;
    if (v.position == 0 && v.step == 0) {
        latch(v);
        v.step = engine2Step(rate, v.rate);
    }
    if (v.step != 0 && v.rate != 0 && v.wave != nullptr) {
        if (v.phase < 0) {
            v.fresh = 1;
            int64_t sum = 0;
            int32_t n = 0;
            bool wrapped = false;
            while (v.phase < 0) {
                v.phase += v.step;
                n += 1;
                int32_t s;
                wrapped |= advance<kNoise>(v, s, true);
                sum += s;
            }
            v.held = n == 1 ? static_cast<int32_t>(v.volume * sum) : static_cast<int32_t>(v.volume * sum / n);
            if (wrapped) {
                v.step = engine2Step(rate, v.rate);
                if (v.step == 0 && v.position != 0) v.position = 0;
            }
        } else if (v.fresh) {
            v.held = v.wave[v.position] * v.volume;
            v.fresh = 0;
        }
        v.phase -= 5000;
    }
    return v.held;
}

int32_t mixSampleEngine1(int first, int last) {
    const int32_t rate = soundRate;
    int32_t sum = 0;
    for (int i = first; i < last; ++i)
        sum += i == kNoiseVoice ? engine1Voice<true>(voices[i], rate) : engine1Voice<false>(voices[i], rate);
    return sum;
}

int32_t mixSampleEngine2(int first, int last) {
    const int32_t rate = soundRate;
    int32_t sum = 0;
    for (int i = first; i < last; ++i)
        sum += i == kNoiseVoice ? engine2Voice<true>(voices[i], rate) : engine2Voice<false>(voices[i], rate);
    return sum;
}

// The chunk renderer. The sequencer runs first for a stretch of samples (a segment), its voice
// operations logged; then each voice renders the whole segment on a local copy of its record,
// applying its operations at their samples. A voice needs its exact per-sample step only at some
// samples: where it passes a waveform step, latches, starts or stops, or was operated on. In
// between ("quiet" samples) engine 1 outputs a constant (wave[position] x volume, the phase
// growing by `step` a sample) and engine 2 only lets `held` decay (the phase falling by 5000 a
// sample), which tight loops do. The output equals the plain sample-by-sample loop
// (mixSampleEngine1/2), which the tests hold it to.
constexpr int kUnbounded = INT32_MAX;

static bool nothingPending(const Voice& v) {
    return !v.rateChanged && !v.volumeChanged && v.pendingLength == 0;
}

// After an exact step: how many of the following samples are quiet (kUnbounded when the voice
// stays as it is until something operates on it), and whether its phase moves in them.
struct QuietRun {
    int32_t samples;
    bool counting;
    int32_t out;  // engine 1: the output of each quiet sample
};

static inline QuietRun quietAfterEngine1(const Voice& v, int32_t rate) {
    if (!v.playing) {
        const bool still = v.step == 0 && v.phase == 0 && v.position == 0 && v.sounding == 0;
        return {still ? kUnbounded : 0, false, 0};
    }
    if (v.step == 0) {
        // Position 0 latches every sample; it stays silent only while nothing is pending.
        const bool still = v.position != 0 || (nothingPending(v) && v.rate == 0);
        return {still ? kUnbounded : 0, false, 0};
    }
    if (v.rate == 0 || v.wave == nullptr) return {kUnbounded, false, 0};
    const int32_t quiet = v.phase < rate ? (rate - 1 - v.phase) / v.step : 0;
    return {quiet, true, v.wave[v.position] * v.volume};
}

static inline QuietRun quietAfterEngine2(const Voice& v, int32_t rate) {
    if (!v.playing) {
        const bool still = v.step == 0 && v.phase == 0 && v.position == 0 && v.sounding == 0 && v.fresh == 1;
        return {still ? kUnbounded : 0, false, 0};
    }
    if (v.step == 0 && v.position == 0) {
        const bool still = nothingPending(v) && engine2Step(rate, v.rate) == 0;
        return {still ? kUnbounded : 0, false, 0};
    }
    if (v.step == 0 || v.rate == 0 || v.wave == nullptr) return {kUnbounded, false, 0};
    if (v.fresh || v.phase < 0) return {0, false, 0};
    return {v.phase / 5000 + 1, true, 0};
}

// Engine 2 in its steady state: a playing voice with a rate of at most the output rate (so each
// waveform step spans at least one output sample), not stopping at the end of its waveform. A step
// sets held = volume x sample; the next sample keeps that value (the fresh sample reads the same
// entry), and the samples after it decay it by 1/128 each. So every step writes the pattern
// v0, v0, d(v0), d(d(v0)), ... for as many samples as the step lasts. The patterns come from a
// cache keyed by v0: the values voices step to are few (volume x a short waveform).
constexpr int kPatternLength = 32;
constexpr int kPatternSlots = 1024;
struct DecayPattern {
    alignas(16) int32_t values[kPatternLength];
    int32_t v0;
};
// Every slot starts as the pattern of 0, which is all zeros.
static DecayPattern decayPatterns[kPatternSlots];

static inline const int32_t* decayPattern(int32_t v0) {
    DecayPattern& p = decayPatterns[(static_cast<uint32_t>(v0) * 2654435761u) >> 22];
    if (p.v0 != v0) {
        p.v0 = v0;
        p.values[0] = v0;
        p.values[1] = v0;
        for (int k = 2; k < kPatternLength; ++k) p.values[k] = p.values[k - 1] - (p.values[k - 1] >> 7);
    }
    return p.values;
}

// Runs whole waveform steps of a steady voice from sample i (a step sample: phase below 0) while
// they end before `limit`; returns the sample it stopped at. The rest is left to the exact step.
// Whole blocks of the pattern are written; the part past the step's end is overwritten by what
// follows.
template <bool kNoise>
static inline int engine2SteadySteps(Voice& v, int32_t* out, int i, int limit, int32_t rate) {
    const int from = i;
    int32_t phase = v.phase;
    int32_t position = v.position;
    int lastLength = 0;
    // engine2Step of the last rate seen: short waveforms (the noise's two entries) wrap often.
    bool memoValid = false;
    int32_t memoRate = 0;
    int32_t memoStep = 0;
    while (v.step >= 5000) {
        const int32_t step = v.step;  // the step this sample adds (a wrap below sets the next one)
        // One addition of the step must end the step sample's loop (one waveform step, n = 1).
        if (phase + step < 0) break;
        const int32_t p = phase + step - 5000;
        const int length = p >= 0 ? p / 5000 + 2 : 1;
        if (length > limit - i) break;
        int32_t next = position + 1;
        if (next >= v.length) {
            // The end of the waveform: a looping voice latches and starts over; one that stops
            // is the exact step's.
            if (!(v.keyOn && v.loop)) break;
            next = 0;
            if constexpr (kNoise) noiseStep(0);
            latch(v);
            if (!memoValid || v.rate != memoRate) {
                memoValid = true;
                memoRate = v.rate;
                memoStep = engine2Step(rate, v.rate);
            }
            v.step = memoStep;
        } else if constexpr (kNoise) {
            noiseStep(next);
        }
        position = next;
        const int32_t v0 = v.volume * v.wave[next];
        const int32_t* pattern = decayPattern(v0);
        std::memcpy(out + i, pattern, sizeof(int32_t) * 8);
        if (length > 8) {
            std::memcpy(out + i + 8, pattern + 8, sizeof(int32_t) * (kPatternLength - 8));
            if (length > kPatternLength) {
                int32_t h = pattern[kPatternLength - 1];
                for (int k = kPatternLength; k < length; ++k) {
                    h -= h >> 7;
                    out[i + k] = h;
                }
            }
        }
        phase = p - 5000 * (length - 1);
        i += length;
        lastLength = length;
    }
    if (i > from) {
        v.position = position;
        v.phase = phase;
        v.held = out[i - 1];
        v.fresh = lastLength == 1;
    }
    return i;
}

template <int kEngine, bool kNoise>
static void renderVoiceSegment(Voice& voice, int32_t* out, int start, int end, const LoggedOp* ops,
                               int opTotal, int32_t rate) {
    Voice v = voice;
    int o = 0;
    int i = start;
    while (i < end) {
        while (o < opTotal && ops[o].sample == i) {
            applyOp(v, ops[o].kind, ops[o].value, ops[o].data);
            ++o;
        }
        const int limit = o < opTotal ? ops[o].sample : end;
        if constexpr (kEngine == 1) {
            out[i] = engine1Voice<kNoise>(v, rate);
            ++i;
            const QuietRun q = quietAfterEngine1(v, rate);
            const int runEnd = q.samples >= limit - i ? limit : i + q.samples;
            for (int j = i; j < runEnd; ++j) out[j] = q.out;
            if (q.counting) v.phase += v.step * (runEnd - i);
            i = runEnd;
        } else {
            if (v.playing && v.sounding && v.phase < 0 && v.step >= 5000 && v.rate != 0 && v.wave) {
                i = engine2SteadySteps<kNoise>(v, out, i, limit, rate);
                if (i >= limit) continue;
            }
            out[i] = engine2Voice<kNoise>(v, rate);
            ++i;
            const QuietRun q = quietAfterEngine2(v, rate);
            const int runEnd = q.samples >= limit - i ? limit : i + q.samples;
            int32_t h = v.held;
            for (int j = i; j < runEnd; ++j) {
                h -= h >> 7;
                out[j] = h;
            }
            v.held = h;
            if (q.counting) v.phase -= 5000 * (runEnd - i);
            i = runEnd;
        }
    }
    voice = v;
}

// One row of output per voice; the steady steps of engine 2 write whole patterns past a step's end.
constexpr int kRowLength = kMaxChunkSamples + kPatternLength;
alignas(16) static int32_t voiceRows[kVoiceCount][kRowLength];

// mix[start..end) = the sum of the voice rows, four samples at a time (SSE2 on x86-64, plain
// lanes elsewhere; integer sums, so the result is the same).
typedef int32_t Lanes4 __attribute__((vector_size(16)));
static void sumRows(int32_t* __restrict mix, int start, int end) {
    int j = start;
    for (; j + 4 <= end; j += 4) {
        Lanes4 total;
        std::memcpy(&total, &voiceRows[0][j], sizeof total);
        for (int k = 1; k < kVoiceCount; ++k) {
            Lanes4 r;
            std::memcpy(&r, &voiceRows[k][j], sizeof r);
            total += r;
        }
        std::memcpy(mix + j, &total, sizeof total);
    }
    for (; j < end; ++j) {
        int32_t total = 0;
        for (int k = 0; k < kVoiceCount; ++k) total += voiceRows[k][j];
        mix[j] = total;
    }
}

template <int kEngine>
static void renderVoices(int32_t* mix, int count, void (*sequencer)(int32_t start, int32_t end)) {
    const int32_t rate = soundRate;
    static LoggedOp byVoice[kOpLogCapacity];
    for (int start = 0; start < count;) {
        const int end = sequencer ? std::min(count, start + kSegmentSamples) : count;
        opCount = 0;
        if (sequencer) {
            deferOps = true;
            sequencer(start, end);
            deferOps = false;
        }
        // Each voice's operations, in order.
        int first[kVoiceCount + 1] = {};
        for (int n = 0; n < opCount; ++n) ++first[opLog[n].voice + 1];
        for (int k = 0; k < kVoiceCount; ++k) first[k + 1] += first[k];
        int fill[kVoiceCount];
        std::copy(first, first + kVoiceCount, fill);
        for (int n = 0; n < opCount; ++n) byVoice[fill[opLog[n].voice]++] = opLog[n];
        for (int k = 0; k < kVoiceCount; ++k) {
            const LoggedOp* ops = byVoice + first[k];
            const int total = first[k + 1] - first[k];
            int32_t* row = voiceRows[k];
            if (k == kNoiseVoice) renderVoiceSegment<kEngine, true>(voices[k], row, start, end, ops, total, rate);
            else renderVoiceSegment<kEngine, false>(voices[k], row, start, end, ops, total, rate);
        }
        sumRows(mix, start, end);
        start = end;
    }
    opCount = 0;
}

void renderVoicesEngine1(int32_t* mix, int count, void (*sequencer)(int32_t, int32_t)) {
    renderVoices<1>(mix, count, sequencer);
}
void renderVoicesEngine2(int32_t* mix, int count, void (*sequencer)(int32_t, int32_t)) {
    renderVoices<2>(mix, count, sequencer);
}

}  // namespace kaplor
