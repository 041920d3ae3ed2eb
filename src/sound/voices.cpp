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
#include <cstring>

#include "sound/sound.h"

namespace kaplor {

Voice voices[kVoiceCount];
NoiseGenerator noiseGen;
int8_t noiseWave[2];

void voiceSetRate(int v, int32_t rate) {
    voices[v].pendingRate = rate;
    voices[v].rateChanged = 1;
}

void voiceSetVolume(int v, int32_t volume) {
    voices[v].pendingVolume = volume;
    voices[v].volumeChanged = 1;
}

void voiceSetWave(int v, const int8_t* data, int32_t length) {
    // A waveform without data would have nothing to play: keep the current one instead.
    if (!data || length <= 0) return;
    voices[v].pendingWave = data;
    voices[v].pendingLength = length;
}

void voiceSetLoop(int v, int32_t loop) { voices[v].loop = loop; }

void voiceStart(int v) {
    voices[v].keyOn = 1;
    voices[v].playing = 1;
}

void voiceRelease(int v) { voices[v].keyOn = 0; }

void voiceRewind(int v) {
    voices[v].position = 0;
    voices[v].phase = 0;
    voices[v].step = 0;
}

void voiceReset(int v) {
    voices[v].position = 0;
    voices[v].step = 0;
    voices[v].playing = 0;
}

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

template <bool kNoise>
static inline int32_t engine2Voice(Voice& v, const int32_t rate) {
    v.held -= v.held >> 7;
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
            v.held = static_cast<int32_t>(v.volume * sum / n);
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

// Voice-major rendering: each voice works on a local copy of its record, which the compiler can
// keep in registers for the whole run.
template <bool kNoise>
static void runEngine1(Voice& voice, int32_t* mix, int count, int32_t rate) {
    Voice v = voice;
    if (!v.playing) {
        v.step = v.phase = v.position = 0;
        v.sounding = 0;
        voice = v;
        return;
    }
    for (int i = 0; i < count; ++i) mix[i] += engine1Voice<kNoise>(v, rate);
    voice = v;
}

template <bool kNoise>
static void runEngine2(Voice& voice, int32_t* mix, int count, int32_t rate) {
    Voice v = voice;
    if (!v.playing && v.held == 0) {
        // Silent and idle: the voice contributes nothing until something starts it.
        v.step = v.phase = v.position = 0;
        v.sounding = 0;
        v.fresh = 1;
        voice = v;
        return;
    }
    for (int i = 0; i < count; ++i) mix[i] += engine2Voice<kNoise>(v, rate);
    voice = v;
}

void mixVoicesEngine1(int first, int last, int32_t* mix, int count) {
    const int32_t rate = soundRate;
    for (int i = first; i < last; ++i) {
        if (i == kNoiseVoice) runEngine1<true>(voices[i], mix, count, rate);
        else runEngine1<false>(voices[i], mix, count, rate);
    }
}

void mixVoicesEngine2(int first, int last, int32_t* mix, int count) {
    const int32_t rate = soundRate;
    for (int i = first; i < last; ++i) {
        if (i == kNoiseVoice) runEngine2<true>(voices[i], mix, count, rate);
        else runEngine2<false>(voices[i], mix, count, rate);
    }
}

int32_t toneFilter(FilterHistory& h, int32_t x, int32_t effect) {
    int32_t y;
    switch (effect) {
    case 0: y = (h.p2 + h.p1 + x) / 3; break;
    case 1: y = x; break;
    case 2: y = (5 * h.p1 - h.p2 - x) / 3; break;
    default: y = 0; break;
    }
    h.p2 = h.p1;
    h.p1 = x;
    return std::clamp(y, -32768, 32767);
}

}  // namespace kaplor
