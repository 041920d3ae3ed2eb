// The voice mixer's two engines. Engine 1 integrates the waveform over each output sample,
// weighting the waveform steps by the part of the sample they cover; engine 2 averages the
// waveform steps passed during the sample and holds the result, which is cheaper. Both work in
// integers only. Products that can leave 32 bits for extreme rates (an expansion chip's frequency
// multiplier) are taken in 64 bits; for every rate that fits, the results are the same as with
// 32-bit arithmetic.
//
// No processor probe picks a code path: there is one, integer code with a few four-lane vector
// sums, which every x86-64 processor runs with SSE2 (other processors with plain lanes). Integer
// sums are exact, so the results never depend on the processor.
#include "sound/voices.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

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

// After the waveform wrapped within a sample, engine 1 takes the latched rate: the phase left over
// is rescaled to the new step, and a stopped voice restarts its waveform.
static inline void takeRateAtWrap(Voice& v) {
    const int32_t old = v.step;
    v.step = v.rate;
    if (v.step == 0 && v.position != 0) v.position = 0;
    if (v.step != old) v.phase = static_cast<int32_t>(static_cast<int64_t>(v.phase) * v.step / old);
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
    if (wrapped) takeRateAtWrap(v);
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
// The keys apart from the patterns, so that looking a value up touches one small array; every
// slot starts as the pattern of 0, which is all zeros.
static int32_t patternKeys[kPatternSlots];
alignas(64) static int32_t patternValues[kPatternSlots][kPatternLength];

static inline const int32_t* decayPattern(int32_t v0) {
    const uint32_t slot = (static_cast<uint32_t>(v0) * 2654435761u) >> 22;
    int32_t* values = patternValues[slot];
    if (patternKeys[slot] != v0) {
        patternKeys[slot] = v0;
        values[0] = v0;
        values[1] = v0;
        for (int k = 2; k < kPatternLength; ++k) values[k] = values[k - 1] - (values[k - 1] >> 7);
    }
    return values;
}

// Runs whole waveform steps of a steady voice from sample i (a step sample: phase below 0) while
// they end before `limit` (the next rewind or reset); returns the sample it stopped at. The rest is
// left to the exact step. Other operations are taken at the step sample that follows them.
// Whole blocks of the pattern are written; the part past the step's end is overwritten by what
// follows.
//
// The phase runs in [-5000, 0) at each step sample; with e = phase + 5000 and step = 5000 q + r,
// a step lasts q samples, or q + 1 when e + r reaches 5000, and e moves on to (e + r) mod 5000.
// That is the engine's own arithmetic (phase + step - 5000 divided into samples) without the
// division.
template <bool kNoise>
static inline int engine2SteadySteps(Voice& v, int32_t* out, int i, int limit, int32_t rate, const LoggedOp* ops,
                                     int& o, int opTotal) {
    const int from = i;
    int32_t e = v.phase + 5000;
    if (e < 0 || v.step < 5000) return i;  // more than one step this sample: the exact step's
    int32_t position = v.position;
    int32_t q = v.step / 5000;
    int32_t r = v.step % 5000;
    int lastLength = 0;
    // engine2Step of the last rate seen: short waveforms (the noise's two entries) wrap often.
    bool memoValid = false;
    int32_t memoRate = 0;
    int32_t memoStep = 0;
    while (true) {
        // Operations up to this step sample: all of them only matter from the next latch on.
        for (; o < opTotal && ops[o].sample <= i; ++o) applyOp(v, ops[o].kind, ops[o].value, ops[o].data);
        const int32_t t = e + r;
        const int32_t carry = t >= 5000;
        const int length = q + carry;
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
            // The next step's length comes from the new step (this one's is already taken).
            q = v.step / 5000;
            r = v.step % 5000;
        } else if constexpr (kNoise) {
            noiseStep(next);
        }
        position = next;
        const int32_t* pattern = decayPattern(v.volume * v.wave[next]);
        // Whole blocks of the pattern; the part past the step's end is overwritten by what follows.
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
        e = t - (carry ? 5000 : 0);
        i += length;
        lastLength = length;
        if (q == 0) break;  // a wrap made the steps shorter than a sample: the exact step's
    }
    if (i > from) {
        v.position = position;
        v.phase = e - 5000;
        v.held = out[i - 1];
        v.fresh = lastLength == 1;
    }
    return i;
}

// The noise voice at high rates passes many generator steps per output sample. Each register runs
// round one cycle of states from its reset value 1 (7665 states for the long one, 63 for the
// short one); with the states of the cycle in order and running sums of their output bits, n steps
// become one lookup: the sum of the next n bits, the state n places on and the last two bits
// written into the noise waveform. This covers the usual case, the noise waveform looping with
// nothing pending to latch; anything else takes the exact step.
struct NoiseCycle {
    int32_t period = 0;
    int32_t cycleSum = 0;            // sum of +1/-1 over one whole cycle
    std::vector<int16_t> place;      // register value -> place in the cycle, -1 off the cycle
    std::vector<int16_t> state;      // place -> register value
    std::vector<int32_t> bitSum;     // bitSum[j]: sum of +1/-1 for places 1..j, over two cycles
};

static NoiseCycle buildNoiseCycle(bool shortMode) {
    NoiseCycle c;
    const int32_t size = shortMode ? 64 : 16384;
    c.place.assign(size, -1);
    int32_t r = 1;
    while (c.place[r] < 0) {
        c.place[r] = static_cast<int16_t>(c.state.size());
        c.state.push_back(static_cast<int16_t>(r));
        if (shortMode) {
            r <<= 1;
            if (r & 0x40) r ^= 0x21;
            r &= 0x3F;
        } else {
            r <<= 1;
            if (r & 0x4000) r ^= 0x91;
            r &= 0x3FFF;
        }
    }
    c.period = static_cast<int32_t>(c.state.size());
    c.bitSum.assign(2 * c.period + 1, 0);
    for (int32_t j = 1; j <= 2 * c.period; ++j)
        c.bitSum[j] = c.bitSum[j - 1] + ((c.state[j % c.period] & 1) ? 1 : -1);
    c.cycleSum = c.bitSum[c.period];
    return c;
}

static const NoiseCycle noiseCycles[2] = {buildNoiseCycle(false), buildNoiseCycle(true)};

static inline const NoiseCycle& noiseCycle(bool shortMode) { return noiseCycles[shortMode ? 1 : 0]; }

// Sum of the +1/-1 bits of places from+1 .. from+n of the cycle.
static inline int64_t noiseBits(const NoiseCycle& c, int32_t from, int64_t n) {
    if (n < c.period) return c.bitSum[from + n] - c.bitSum[from];
    const int64_t whole = n / c.period;
    const auto rest = static_cast<int32_t>(n % c.period);
    return whole * c.cycleSum + c.bitSum[from + rest] - c.bitSum[from];
}

static inline int32_t noiseBitAt(const NoiseCycle& c, int32_t place) { return (c.state[place] & 1) ? 1 : -1; }

static inline bool noiseSkipUsable(const Voice& v) {
    return v.playing && v.wave == noiseWave && v.length == 2 && v.keyOn && v.loop && nothingPending(v) &&
           v.step > 0 && v.rate != 0;
}

// Moves the generator and the voice n steps on; returns the generator's place before them.
static inline int32_t noiseSkip(Voice& v, const NoiseCycle& c, int64_t n, int32_t& place, bool& wrapped) {
    int32_t& reg = noiseGen.shortMode ? noiseGen.shortReg : noiseGen.longReg;
    place = c.place[reg];
    auto after = static_cast<int32_t>(n < c.period ? place + n : (place + n) % c.period);
    if (after >= c.period) after -= c.period;
    reg = c.state[after];
    wrapped = v.position + n >= 2;
    v.position = static_cast<int32_t>((v.position + n) & 1);
    noiseWave[v.position] = static_cast<int8_t>(noiseBitAt(c, after));
    if (n >= 2) noiseWave[v.position ^ 1] = static_cast<int8_t>(noiseBitAt(c, after == 0 ? c.period - 1 : after - 1));
    return after;
}

// Engine 1's step of the noise voice; the exact step when the skip does not apply.
static inline int32_t noiseEngine1(Voice& v, int32_t rate) {
    // At most one generator step a sample: the exact step is as quick.
    if (v.step <= rate || !noiseSkipUsable(v) || v.phase < 0 || v.phase >= rate) return engine1Voice<true>(v, rate);
    const NoiseCycle& c = noiseCycle(noiseGen.shortMode != 0);
    if (c.place[noiseGen.shortMode ? noiseGen.shortReg : noiseGen.longReg] < 0) return engine1Voice<true>(v, rate);
    v.sounding = 1;
    const int32_t before = v.phase;
    v.phase += v.step;
    if (v.phase < rate) return v.wave[v.position] * v.volume;
    const int32_t n = v.phase / rate;
    v.phase -= n * rate;
    const int32_t first = v.wave[v.position];
    int32_t place = 0;
    bool wrapped = false;
    const int32_t after = noiseSkip(v, c, n, place, wrapped);
    // The first step covers the part of the sample before it, every later step a whole RATE.
    const int64_t acc = static_cast<int64_t>(v.volume) *
                        (static_cast<int64_t>(rate - before) * first + static_cast<int64_t>(rate) * noiseBits(c, place, n - 1));
    const int32_t o = static_cast<int32_t>(
        (static_cast<int64_t>(v.phase) * noiseBitAt(c, after) * v.volume + acc) / v.step);
    if (wrapped) takeRateAtWrap(v);
    return o;
}

// Engine 2's step of the noise voice at a step sample (phase below 0); the exact step otherwise.
static inline int32_t noiseEngine2(Voice& v, int32_t rate) {
    // One generator step a sample (step of 5000 or more): the exact step is as quick.
    if (v.step >= 5000 || !noiseSkipUsable(v) || v.phase >= 0 || v.step == 0) return engine2Voice<true>(v, rate);
    const NoiseCycle& c = noiseCycle(noiseGen.shortMode != 0);
    if (c.place[noiseGen.shortMode ? noiseGen.shortReg : noiseGen.longReg] < 0) return engine2Voice<true>(v, rate);
    v.sounding = 1;
    const int32_t n = (-v.phase + v.step - 1) / v.step;
    v.phase += n * v.step;
    int32_t place = 0;
    bool wrapped = false;
    noiseSkip(v, c, n, place, wrapped);
    const int64_t sum = noiseBits(c, place, n);
    v.held = static_cast<int32_t>(v.volume * sum / n);
    v.fresh = 1;
    if (wrapped) {
        // The same step as the last wrap's unless a rate changed: skip the division then.
        static int32_t memoOutputRate = 0;
        static int32_t memoRate = 0;
        static int32_t memoStep = 0;
        if (rate != memoOutputRate || v.rate != memoRate) {
            memoOutputRate = rate;
            memoRate = v.rate;
            memoStep = engine2Step(rate, v.rate);
        }
        v.step = memoStep;
        if (v.step == 0 && v.position != 0) v.position = 0;
    }
    v.phase -= 5000;
    return v.held;
}

// Engine 1 in its steady state, for a voice that takes at most one waveform step a sample (a step
// of at most RATE): each sample either stays inside the current step (the output is the current
// entry times the volume) or crosses into the next entry, weighting the two by the parts of the
// sample they cover. The run holds the voice in locals and stops before the crossing that would
// wrap the waveform (which latches), leaving that sample to the exact step. Operations other than
// rewind and reset only matter at that latch, so `limit` is the next rewind or reset.
static inline int tonesRunEngine1(Voice& v, int32_t* out, int i, int limit, int32_t rate) {
    if (!v.playing || v.step == 0 || v.rate == 0 || v.wave == nullptr || v.step > rate) return i;
    const int8_t* const wave = v.wave;
    const int32_t step = v.step;
    const int32_t volume = v.volume;
    const int32_t last = v.length - 1;
    int32_t phase = v.phase;
    int32_t position = v.position;
    int32_t current = wave[position] * volume;
    const int from = i;
    for (; i < limit; ++i) {
        const int32_t p = phase + step;
        if (p < rate) {
            phase = p;
            out[i] = current;
            continue;
        }
        if (position == last) break;
        phase = p - rate;
        const int32_t s = wave[position];
        ++position;
        const int32_t next = wave[position];
        const int64_t acc = static_cast<int64_t>(step - phase) * s * volume;
        out[i] = static_cast<int32_t>((static_cast<int64_t>(phase) * next * volume + acc) / step);
        current = next * volume;
    }
    if (i != from) {
        v.phase = phase;
        v.position = position;
        v.sounding = 1;
    }
    return i;
}

// Engine 1's noise voice at a rate above the output rate, stepped along the generator's cycle as
// noiseEngine1 does, for as long as nothing is pending and the rate stays (so a wrap changes
// nothing), up to `limit` (the next operation of any kind). Every sample passes whole generator
// steps: with step = q x RATE + r, a sample passes q or q + 1 of them, so no division by RATE is
// needed.
static inline int noiseRunEngine1(Voice& v, int32_t* out, int i, int limit, int32_t rate) {
    if (v.step <= rate || v.step != v.rate || !noiseSkipUsable(v) || v.phase < 0 || v.phase >= rate) return i;
    const NoiseCycle& c = noiseCycle(noiseGen.shortMode != 0);
    int32_t& reg = noiseGen.shortMode ? noiseGen.shortReg : noiseGen.longReg;
    int32_t place = c.place[reg];
    const int32_t step = v.step;
    const int32_t whole = step / rate;
    const int32_t rest = step % rate;
    // At most whole + 1 generator steps a sample; the sums below read within one cycle.
    if (place < 0 || whole + 1 >= c.period) return i;
    const int16_t* const state = c.state.data();
    const int32_t* const bitSum = c.bitSum.data();
    const int32_t period = c.period;
    const int64_t volume = v.volume;
    int32_t phase = v.phase;
    int32_t position = v.position;
    int32_t first = noiseWave[position];
    int32_t previousBit = noiseWave[position ^ 1];
    for (int k = i; k < limit; ++k) {
        const int32_t before = phase;
        int32_t n = whole;
        phase += rest;
        if (phase >= rate) {
            phase -= rate;
            ++n;
        }
        int32_t after = place + n;
        if (after >= period) after -= period;
        const int32_t bit = (state[after] & 1) ? 1 : -1;
        const int64_t acc = volume * (static_cast<int64_t>(rate - before) * first +
                                      static_cast<int64_t>(rate) * (bitSum[place + n - 1] - bitSum[place]));
        out[k] = static_cast<int32_t>((static_cast<int64_t>(phase) * bit * volume + acc) / step);
        // The two waveform entries hold the last two bits the generator wrote.
        const int32_t behind = after == 0 ? period - 1 : after - 1;
        previousBit = n >= 2 ? ((state[behind] & 1) ? 1 : -1) : first;
        position = (position + n) & 1;
        first = bit;
        place = after;
    }
    if (limit > i) {
        reg = state[place];
        v.phase = phase;
        v.position = position;
        noiseWave[position] = static_cast<int8_t>(first);
        noiseWave[position ^ 1] = static_cast<int8_t>(previousBit);
        v.sounding = 1;
    }
    return limit > i ? limit : i;
}

// Operations that only matter when the voice next latches or wraps: pending rate, volume and
// waveform, loop, key on and off. A voice in the middle of a run of quiet samples or steady steps
// takes them at its next exact step instead of at their own sample, which changes nothing (a
// finished note's length counter, for one, releases its voice again every sample). Rewind and
// reset move the voice at once, and a voice that is not counting down to a step (stopped, or
// latching at position 0) takes every operation at its sample.
static inline bool movesVoice(OpKind kind) { return kind == kOpRewind || kind == kOpReset; }

// Renders one voice's row for samples [start, end); returns false when the voice stays silent and
// unchanged through the whole segment (no row is written then).
template <int kEngine, bool kNoise>
static bool renderVoiceSegment(Voice& voice, int32_t* out, int start, int end, const LoggedOp* ops,
                               const int* nextMove, int opTotal, int32_t rate) {
    if (opTotal == 0) {
        if constexpr (kEngine == 1) {
            const QuietRun q = quietAfterEngine1(voice, rate);
            if (q.samples == kUnbounded && q.out == 0) return false;
        } else {
            if (voice.held == 0 && quietAfterEngine2(voice, rate).samples == kUnbounded) return false;
        }
    }
    Voice v = voice;
    int o = 0;
    int i = start;
    while (i < end) {
        for (; o < opTotal && ops[o].sample <= i; ++o) applyOp(v, ops[o].kind, ops[o].value, ops[o].data);
        const int nextOp = o < opTotal ? ops[o].sample : end;
        const int nextMoveOp = nextMove[o] < opTotal ? ops[nextMove[o]].sample : end;
        if constexpr (kEngine == 1) {
            const int from = i;
            if constexpr (kNoise) i = noiseRunEngine1(v, out, i, nextOp, rate);
            else i = tonesRunEngine1(v, out, i, nextMoveOp, rate);
            if (i != from) continue;
            if constexpr (kNoise) out[i] = noiseEngine1(v, rate);
            else out[i] = engine1Voice<false>(v, rate);
            ++i;
            const QuietRun q = quietAfterEngine1(v, rate);
            const int limit = q.counting ? nextMoveOp : nextOp;
            const int runEnd = q.samples >= limit - i ? limit : i + q.samples;
            for (int j = i; j < runEnd; ++j) out[j] = q.out;
            if (q.counting) v.phase += v.step * (runEnd - i);
            i = runEnd;
        } else {
            if (v.playing && v.sounding && v.phase < 0 && v.step >= 5000 && v.rate != 0 && v.wave) {
                const int from = i;
                i = engine2SteadySteps<kNoise>(v, out, i, nextMoveOp, rate, ops, o, opTotal);
                if (i != from) continue;
            }
            if constexpr (kNoise) out[i] = noiseEngine2(v, rate);
            else out[i] = engine2Voice<false>(v, rate);
            ++i;
            const QuietRun q = quietAfterEngine2(v, rate);
            const int limit = q.counting ? nextMoveOp : nextOp;
            const int runEnd = q.samples >= limit - i ? limit : i + q.samples;
            // The decay stops changing `held` once it is in 0..127 (held / 128 rounds to 0 there).
            int32_t h = v.held;
            int j = i;
            for (; j < runEnd && (h < 0 || h > 127); ++j) {
                h -= h >> 7;
                out[j] = h;
            }
            std::fill(out + j, out + runEnd, h);
            v.held = h;
            if (q.counting) v.phase -= 5000 * (runEnd - i);
            i = runEnd;
        }
    }
    // Operations taken over by the last run still belong to this segment.
    for (; o < opTotal; ++o) applyOp(v, ops[o].kind, ops[o].value, ops[o].data);
    voice = v;
    return true;
}

// One row of output per voice; the steady steps of engine 2 write whole patterns past a step's end.
constexpr int kRowLength = kMaxChunkSamples + kPatternLength;
alignas(16) static int32_t voiceRows[kVoiceCount][kRowLength];

// mix[start..end) = the sum of the rows given, four samples at a time (SSE2 on x86-64, plain
// lanes elsewhere; integer sums, so the result is the same).
typedef int32_t Lanes4 __attribute__((vector_size(16)));
static void sumRows(int32_t* __restrict mix, const int32_t* const* rows, int rowCount, int start, int end) {
    if (rowCount == 0) {
        std::fill(mix + start, mix + end, 0);
        return;
    }
    int j = start;
    for (; j + 4 <= end; j += 4) {
        Lanes4 total;
        std::memcpy(&total, rows[0] + j, sizeof total);
        for (int k = 1; k < rowCount; ++k) {
            Lanes4 r;
            std::memcpy(&r, rows[k] + j, sizeof r);
            total += r;
        }
        std::memcpy(mix + j, &total, sizeof total);
    }
    for (; j < end; ++j) {
        int32_t total = 0;
        for (int k = 0; k < rowCount; ++k) total += rows[k][j];
        mix[j] = total;
    }
}

template <int kEngine>
static void renderVoices(int32_t* mix, int count, void (*sequencer)(int32_t start, int32_t end)) {
    const int32_t rate = soundRate;
    static LoggedOp byVoice[kOpLogCapacity];
    static int nextMove[kOpLogCapacity + 1];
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
        const int32_t* rows[kVoiceCount];
        int rowCount = 0;
        for (int k = 0; k < kVoiceCount; ++k) {
            const LoggedOp* ops = byVoice + first[k];
            const int total = first[k + 1] - first[k];
            // nextMove[n]: the first rewind or reset at or after operation n (total when none).
            nextMove[total] = total;
            for (int n = total - 1; n >= 0; --n) nextMove[n] = movesVoice(ops[n].kind) ? n : nextMove[n + 1];
            int32_t* row = voiceRows[k];
            const bool sounds =
                k == kNoiseVoice
                    ? renderVoiceSegment<kEngine, true>(voices[k], row, start, end, ops, nextMove, total, rate)
                    : renderVoiceSegment<kEngine, false>(voices[k], row, start, end, ops, nextMove, total, rate);
            if (sounds) rows[rowCount++] = row;
        }
        sumRows(mix, rows, rowCount, start, end);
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
