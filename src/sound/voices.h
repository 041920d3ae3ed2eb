// The voice mixer: fourteen sample-playback voices that play short signed 8-bit waveforms at a rate
// in waveform steps per second, resampled to the output rate by one of two engines.
//
// Voice numbers: 0 pulse 1, 1 pulse 2, 2 triangle, 3 noise, 4 delta channel, 5 the $4011 slot
// (never started; the $4011 stream is mixed directly), 6-13 the expansion chips.
//
// A rate, volume or waveform given to a voice is held as pending and only reaches the sound when
// the voice latches it: when it starts from position 0 or wraps around its waveform. Everything
// here runs under the sound lock (sound/sound.h).
#pragma once

#include <cstdint>

namespace kaplor {

constexpr int kVoiceCount = 14;
constexpr int kNoiseVoice = 3;
constexpr int kDeltaVoice = 4;

struct Voice {
    int32_t pendingRate;
    int32_t rateChanged;
    int32_t pendingVolume;
    int32_t volumeChanged;
    const int8_t* pendingWave;
    int32_t pendingLength;  // 0: no waveform pending
    int32_t keyOn;          // the voice goes on past the end of its waveform
    int32_t rate;           // waveform steps per second
    int32_t volume;
    const int8_t* wave;
    int32_t length;
    int32_t playing;
    int32_t position;  // index into wave, always below length
    int32_t phase;     // resampling accumulator (engine-specific units)
    int32_t step;      // resampling increment (engine-specific units)
    int32_t loop;      // the waveform repeats
    int32_t sounding;  // set by the engines while playing
    int32_t held;      // engine 2: the value the voice currently outputs
    int32_t fresh;     // engine 2: the next sample is the first of a new waveform step
};
extern Voice voices[kVoiceCount];

// The noise generator: a 14-bit and a 6-bit shift register and the mode that picks one. Each step
// writes +1 or -1 into the two-entry noise waveform that voice 3 plays.
struct NoiseGenerator {
    int32_t longReg;
    int32_t shortReg;
    int32_t shortMode;
};
extern NoiseGenerator noiseGen;
extern int8_t noiseWave[2];

// The tone filter's memory: the two previous unfiltered sums.
struct FilterHistory {
    int32_t p1;
    int32_t p2;
};

void voiceSetRate(int v, int32_t rate);
void voiceSetVolume(int v, int32_t volume);
void voiceSetWave(int v, const int8_t* data, int32_t length);
void voiceSetLoop(int v, int32_t loop);
void voiceStart(int v);
void voiceRelease(int v);
void voiceRewind(int v);
void voiceReset(int v);
int32_t voiceIsSounding(int v);
void noiseSetShortMode(int32_t shortMode);

// Puts every voice, the noise generator and both filter histories in their power-on state.
void resetVoices();

// Renders the summed output of all voices for `count` output samples into mix[0..count).
// `sequencer`, when given, is called for consecutive ranges of samples [start, end) before the
// voices render them; it must stamp each voice operation with its sample (voiceOpSample), which
// the voice then applies at the start of that sample. The result equals, for each sample, running
// the sequencer's step and then mixSampleEngineN(0, kVoiceCount).
void renderVoicesEngine1(int32_t* mix, int count, void (*sequencer)(int32_t start, int32_t end));
void renderVoicesEngine2(int32_t* mix, int count, void (*sequencer)(int32_t start, int32_t end));
// The sample that voice operations issued from here on belong to (see renderVoicesEngineN).
void voiceOpSample(int32_t sample);
// One output sample of voices [first, last), stepped plainly: their summed contribution.
int32_t mixSampleEngine1(int first, int last);
int32_t mixSampleEngine2(int first, int last);

// The tone filter: effect 0 soft (average of three sums), 1 standard (unchanged), 2 sharp; any
// other effect gives silence. The result is clamped to 16 bits.
inline int32_t toneFilter(FilterHistory& h, int32_t x, int32_t effect) {
    int32_t y;
    switch (effect) {
    case 0: y = (h.p2 + h.p1 + x) / 3; break;
    case 1: y = x; break;
    case 2: y = (5 * h.p1 - h.p2 - x) / 3; break;
    default: y = 0; break;
    }
    h.p2 = h.p1;
    h.p1 = x;
    return y < -32768 ? -32768 : y > 32767 ? 32767 : y;
}

}  // namespace kaplor
