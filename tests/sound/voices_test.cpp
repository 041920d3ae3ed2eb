// The voice mixer: latching, release, both engines on a known waveform, the noise generator and
// the tone filter.
#include <gtest/gtest.h>

#include <vector>

#include "sound/sound.h"
#include "sound/voices.h"

using namespace kaplor;

namespace {

const int8_t kRamp[4] = {10, 20, 30, 40};
const int8_t kFlat[4] = {5, 5, 5, 5};
constexpr int kVoice = 6;  // an expansion voice: nothing but the test drives it

class Voices : public ::testing::Test {
protected:
    void SetUp() override {
        soundSetOutput(1, 44100, 735);
        resetVoices();
    }
    void TearDown() override { resetVoices(); }

    static void startRamp(int32_t rate) {
        voiceSetWave(kVoice, kRamp, 4);
        voiceSetRate(kVoice, rate);
        voiceSetVolume(kVoice, 1);
        voiceStart(kVoice);
    }
    // One output sample of the test voice.
    static int32_t sample(int engine) {
        return engine == 0 ? mixSampleEngine1(kVoice, kVoice + 1) : mixSampleEngine2(kVoice, kVoice + 1);
    }
    static std::vector<int32_t> samples(int engine, int n) {
        std::vector<int32_t> out;
        for (int i = 0; i < n; ++i) out.push_back(sample(engine));
        return out;
    }
};

// 0.4 waveform steps per output sample. Engine 1 weights the steps a sample covers (half of 10
// and half of 20 give 15); engine 2 holds the average of the steps it passed, one step early.
TEST_F(Voices, BothEnginesOnAKnownWaveform) {
    startRamp(17640);
    EXPECT_EQ(samples(0, 13), (std::vector<int32_t>{10, 10, 15, 20, 20, 30, 30, 35, 40, 40, 10, 10, 15}));
    resetVoices();
    startRamp(17640);
    EXPECT_EQ(samples(1, 12), (std::vector<int32_t>{10, 20, 20, 30, 30, 30, 40, 40, 10, 10, 10, 20}));
}

// The chunk renderer gives what stepping every sample gives.
TEST_F(Voices, ChunkRunMatchesSampleBySample) {
    for (int engine = 0; engine < 2; ++engine) {
        SCOPED_TRACE(engine);
        resetVoices();
        startRamp(17640);
        const std::vector<int32_t> expected = samples(engine, 40);
        resetVoices();
        startRamp(17640);
        std::vector<int32_t> mix(40, 0);
        if (engine == 0) renderVoicesEngine1(mix.data(), 40, nullptr);
        else renderVoicesEngine2(mix.data(), 40, nullptr);
        EXPECT_EQ(mix, expected);
    }
}

// Rate, volume and waveform given mid-period wait for the wrap.
TEST_F(Voices, ChangesLatchOnlyAtTheWrap) {
    startRamp(11025);  // one waveform step every 4 samples
    const std::vector<int32_t> first = samples(0, 5);
    EXPECT_EQ(first, (std::vector<int32_t>{10, 10, 10, 10, 20}));
    voiceSetWave(kVoice, kFlat, 4);
    voiceSetRate(kVoice, 22050);
    voiceSetVolume(kVoice, 3);
    // Samples 6-16 finish the old period at the old rate and volume.
    EXPECT_EQ(samples(0, 11), (std::vector<int32_t>{20, 20, 20, 30, 30, 30, 30, 40, 40, 40, 40}));
    EXPECT_EQ(voices[kVoice].rate, 22050);
    EXPECT_EQ(voices[kVoice].wave, kFlat);
    // Then the new waveform at volume 3, two samples per step.
    EXPECT_EQ(samples(0, 4), (std::vector<int32_t>{15, 15, 15, 15}));
    EXPECT_EQ(voices[kVoice].position, 2);
}

// A released voice plays to the end of its waveform, then stops sounding.
TEST_F(Voices, ReleaseFinishesThePeriod) {
    for (int engine = 0; engine < 2; ++engine) {
        SCOPED_TRACE(engine);
        resetVoices();
        startRamp(11025);
        sample(engine);
        sample(engine);
        voiceRelease(kVoice);
        int lastSounding = 0;
        for (int i = 3; i <= 24; ++i) {
            sample(engine);
            if (voiceIsSounding(kVoice)) lastSounding = i;
        }
        // The waveform lasts 16 samples; engine 2 reads each step as it enters it, so it ends two
        // samples sooner.
        EXPECT_GE(lastSounding, 14);
        EXPECT_LE(lastSounding, 16);
        EXPECT_EQ(voices[kVoice].playing, 0);
        EXPECT_EQ(voiceIsSounding(kVoice), 0);
    }
    // Engine 1 exactly: the last step ends the period and the next sample is silent.
    resetVoices();
    startRamp(11025);
    sample(0);
    voiceRelease(kVoice);
    EXPECT_EQ(samples(0, 16),
              (std::vector<int32_t>{10, 10, 10, 20, 20, 20, 20, 30, 30, 30, 30, 40, 40, 40, 40, 0}));
}

// A voice that is not looping stops at the end even with the key held.
TEST_F(Voices, OneShotWaveformStopsAtItsEnd) {
    startRamp(44100);
    voiceSetLoop(kVoice, 0);
    EXPECT_EQ(samples(0, 6), (std::vector<int32_t>{10, 20, 30, 40, 0, 0}));
    EXPECT_EQ(voices[kVoice].playing, 0);
}

// A voice without a rate, or without a waveform, stays silent and does not move.
TEST_F(Voices, NoRateOrNoWaveIsSilent) {
    voiceSetWave(kVoice, kRamp, 4);
    voiceSetVolume(kVoice, 1);
    voiceStart(kVoice);
    for (int engine = 0; engine < 2; ++engine) {
        EXPECT_EQ(samples(engine, 5), std::vector<int32_t>(5, 0));
        EXPECT_EQ(voices[kVoice].position, 0);
    }
    resetVoices();
    voiceSetRate(kVoice, 11025);
    voiceStart(kVoice);
    EXPECT_EQ(samples(0, 5), std::vector<int32_t>(5, 0));
    EXPECT_EQ(samples(1, 5), std::vector<int32_t>(5, 0));
}

// The generator's two shift registers, seen through the noise voice's waveform: the 6-bit one
// repeats every 63 steps, the 14-bit one every 7665.
TEST_F(Voices, NoiseRegistersRepeatAtTheirPeriods) {
    for (const auto& [shortMode, period] : {std::pair{1, 63}, std::pair{0, 7665}}) {
        SCOPED_TRACE(period);
        resetVoices();
        noiseSetShortMode(shortMode);
        voiceSetWave(kNoiseVoice, noiseWave, 2);
        voiceSetRate(kNoiseVoice, 44100);  // one generator step per sample
        voiceSetVolume(kNoiseVoice, 1);
        voiceStart(kNoiseVoice);
        std::vector<int32_t> seq;
        for (int i = 0; i < 3 * period; ++i) seq.push_back(mixSampleEngine1(kNoiseVoice, kNoiseVoice + 1));
        for (int32_t s : seq) ASSERT_TRUE(s == 1 || s == -1 || s == 0);
        for (int i = 2; i < period + 2; ++i) ASSERT_EQ(seq[i], seq[i + period]) << i;
        // And not at any shorter distance that divides the period.
        for (int d = 1; d < period; ++d) {
            if (period % d) continue;
            bool same = true;
            for (int i = 2; i < period + 2 && same; ++i) same = seq[i] == seq[i + d];
            EXPECT_FALSE(same) << d;
        }
    }
}

TEST(ToneFilter, Formulas) {
    struct Case {
        int32_t effect;
        std::vector<int32_t> out;
    } cases[] = {
        {0, {100, 300, 600, 100}},   // (p2 + p1 + x) / 3
        {1, {300, 600, 900, -1200}},  // unchanged
        {2, {-100, 300, 600, 1700}},  // (5 p1 - p2 - x) / 3
        {7, {0, 0, 0, 0}},            // no such effect
    };
    const int32_t in[] = {300, 600, 900, -1200};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        FilterHistory h{};
        std::vector<int32_t> out;
        for (int32_t x : in) out.push_back(toneFilter(h, x, c.effect));
        EXPECT_EQ(out, c.out);
    }
    FilterHistory h{};
    EXPECT_EQ(toneFilter(h, 40000, 1), 32767);
    EXPECT_EQ(toneFilter(h, -40000, 1), -32768);
    FilterHistory t{};
    EXPECT_EQ(toneFilter(t, -2, 0), 0);  // division truncates toward zero
}

}  // namespace
