// The sound unit's registers and sequencer.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "core/machine.h"
#include "sound/apu.h"
#include "sound/sound.h"
#include "sound/voices.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

class Apu : public ::testing::Test {
protected:
    void SetUp() override { start(44100, 0); }
    void TearDown() override {
        unloadTestImage();
        soundSetOutput(0, 44100, 735);
    }

    // A machine whose $C000-$C0FF holds a short delta sample at $C040 and zeros at $C080.
    void start(int32_t rate, int32_t engine) {
        ImageSpec spec;
        std::vector<uint8_t> sample(16, 0xAA);
        sample[0] = 0xFF;
        spec.code = {{0xC040, sample}, {0xC080, std::vector<uint8_t>(32, 0)}};
        ASSERT_TRUE(loadTestImage(spec));
        soundSetOutput(1, rate, chunkSamplesFor(rate, 0));
        soundSetEngine(engine, 1);
        soundReset();
    }

    static uint8_t status() { return mem.cpu[0x4015]; }
    static void steps(int n) {
        for (int i = 0; i < n; ++i) apuStepSample();
    }
    // A silent chunk's samples are -120 x the $4011 level.
    static std::vector<int16_t> chunk() {
        std::vector<int16_t> out(samplesPerChunk);
        renderChunk(out.data());
        return out;
    }
};

TEST_F(Apu, PulseNoteStartsAndSetsStatus) {
    apuWrite(0x4015, 0x01);
    apuWrite(0x4000, 0xBF);  // duty 2, halted length, constant volume 15
    apuWrite(0x4002, 0xFD);
    apuWrite(0x4003, 0x00);
    EXPECT_EQ(status() & 0x01, 0x01);
    EXPECT_EQ(voices[0].keyOn, 1);
    EXPECT_EQ(voices[0].playing, 1);
    EXPECT_EQ(voices[0].pendingRate, 1789776 / 0xFD);
    EXPECT_EQ(voices[0].pendingVolume, 150);
    EXPECT_EQ(voices[0].pendingWave, kPulseWaves[2]);
    EXPECT_EQ(apu.pulse[0].period, 0xFD);
}

// A note written while the pulse is disabled stays silent, and enabling it later does not start
// it: a low period write starts only a pulse whose status bit is set, so the next $4003 does.
TEST_F(Apu, DisabledPulseNeedsANewNoteAfterEnable) {
    apuWrite(0x4000, 0xBF);
    apuWrite(0x4002, 0x80);
    apuWrite(0x4003, 0x01);
    EXPECT_EQ(status() & 0x01, 0);
    EXPECT_EQ(voices[0].playing, 0);
    apuWrite(0x4015, 0x01);
    EXPECT_EQ(voices[0].playing, 0);
    apuWrite(0x4002, 0x80);
    EXPECT_EQ(voices[0].playing, 0);
    apuWrite(0x4003, 0x01);
    EXPECT_EQ(status() & 0x01, 0x01);
    EXPECT_EQ(voices[0].keyOn, 1);
    EXPECT_EQ(voices[0].playing, 1);
}

TEST_F(Apu, OutOfRangePulsePeriodsRelease) {
    apuWrite(0x4015, 0x01);
    for (const auto& [low, high, on] : {std::tuple{0x04, 0x00, 0}, std::tuple{0x05, 0x00, 1},
                                        std::tuple{0xFE, 0x07, 1}, std::tuple{0xFF, 0x07, 0}}) {
        SCOPED_TRACE(low);
        apuWrite(0x4002, static_cast<uint8_t>(low));
        apuWrite(0x4003, static_cast<uint8_t>(high));
        EXPECT_EQ(voices[0].keyOn, on);
    }
}

// The length table counts output samples, so the same note lasts twice as long at 22050 Hz.
TEST_F(Apu, LengthCountersAtBothRates) {
    double seconds[2] = {};
    for (int r = 0; r < 2; ++r) {
        const int32_t rate = r == 0 ? 44100 : 22050;
        SCOPED_TRACE(rate);
        unloadTestImage();
        start(rate, 0);
        apuWrite(0x4015, 0x0F);
        apuWrite(0x4000, 0x1F);  // counting length, constant volume
        apuWrite(0x400C, 0x1F);
        apuWrite(0x4008, 0x7F);
        apuWrite(0x4002, 0x80);
        apuWrite(0x4003, 0x18);  // length index 3: 736 samples
        apuWrite(0x4004, 0x1F);
        apuWrite(0x4006, 0x80);
        apuWrite(0x4007, 0x18);
        apuWrite(0x400A, 0x80);
        apuWrite(0x400B, 0x18);
        apuWrite(0x400F, 0x18);
        EXPECT_EQ(status() & 0x0F, 0x0F);
        int n = 0;
        while ((status() & 0x0F) && n < 100000) {
            apuStepSample();
            ++n;
            if (n == 735) {
                EXPECT_EQ(status() & 0x0F, 0x0F);
            }
        }
        EXPECT_EQ(n, 736);
        for (int v = 0; v < 4; ++v) EXPECT_EQ(voices[v].keyOn, 0) << v;
        seconds[r] = static_cast<double>(n) / rate;
    }
    EXPECT_DOUBLE_EQ(seconds[1], 2 * seconds[0]);
}

// Without rendering (sound off) nothing counts: status bits stay until $4015 clears them.
TEST_F(Apu, StatusStaysWithoutRenderingUntilDisabled) {
    apuWrite(0x4015, 0x01);
    apuWrite(0x4000, 0x1F);
    apuWrite(0x4002, 0x80);
    apuWrite(0x4003, 0x18);
    EXPECT_EQ(status(), 0x41);  // bit 6 keeps its reset value
    apuWrite(0x4015, 0x00);
    EXPECT_EQ(status(), 0x40);
    EXPECT_EQ(apu.pulse[0].lengthLeft, 0);
}

TEST_F(Apu, LengthHaltKeepsTheNote) {
    apuWrite(0x4015, 0x01);
    apuWrite(0x4000, 0x3F);
    apuWrite(0x4002, 0x80);
    apuWrite(0x4003, 0x18);
    steps(2000);
    EXPECT_EQ(status() & 0x01, 0x01);
    EXPECT_EQ(apu.pulse[0].lengthLeft, 736);
}

// Envelope: restarts at level 15 and steps down every (decay + 1) x RATE / 256 samples; at 0
// without looping the note ends.
TEST_F(Apu, EnvelopeDecaysAndEndsTheNote) {
    apuWrite(0x4015, 0x01);
    apuWrite(0x4000, 0x01);  // decay 1: a level every 344 samples
    apuWrite(0x4002, 0x80);
    apuWrite(0x4003, 0x08);  // length index 1: long
    steps(1);
    EXPECT_EQ(apu.pulse[0].envLevel, 15);
    EXPECT_EQ(voices[0].pendingVolume, 150);
    steps(343);
    EXPECT_EQ(apu.pulse[0].envLevel, 14);
    EXPECT_EQ(voices[0].pendingVolume, 140);
    steps(344 * 13);
    EXPECT_EQ(apu.pulse[0].envLevel, 1);
    EXPECT_EQ(status() & 0x01, 0x01);
    steps(344);
    EXPECT_EQ(apu.pulse[0].envLevel, 0);
    EXPECT_EQ(status() & 0x01, 0);
    EXPECT_EQ(voices[0].keyOn, 0);
}

TEST_F(Apu, SweepStepsAndLimits) {
    struct Case {
        int32_t period;
        uint8_t sweep;  // $4001
        int32_t next;
        int keyOn;
    } cases[] = {
        {0x400, 0x81, 0x600, 1},  // + period / 2
        {0x600, 0x81, 0x7FF, 0},  // above $7FE: limited and released
        {0x400, 0x89, 0x200, 1},  // negate
        {0x010, 0x89, 0x008, 0},  // below 16: released, kept
        {0x014, 0x8F, 0x013, 1},  // no change with negate: one less
        {0x00C, 0x8F, 0x00C, 0},  // no change below 16: released
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        soundReset();
        apuWrite(0x4015, 0x01);
        apuWrite(0x4000, 0x3F);
        apuWrite(0x4001, c.sweep);
        apuWrite(0x4002, static_cast<uint8_t>(c.period));
        apuWrite(0x4003, static_cast<uint8_t>(c.period >> 8));
        steps(343);  // reload (0 + 1) x 44100 / 128 = 344 samples
        EXPECT_EQ(apu.pulse[0].period, c.period);
        steps(1);
        EXPECT_EQ(apu.pulse[0].period, c.next);
        EXPECT_EQ(voices[0].pendingRate, 1789776 / c.next);
        EXPECT_EQ(voices[0].keyOn, c.keyOn);
    }
}

TEST_F(Apu, SweepOffOrShiftZeroDoesNothing) {
    for (uint8_t sweep : {0x01, 0x80}) {
        soundReset();
        apuWrite(0x4015, 0x01);
        apuWrite(0x4001, sweep);
        apuWrite(0x4002, 0x00);
        apuWrite(0x4003, 0x04);
        steps(2000);
        EXPECT_EQ(apu.pulse[0].period, 0x400);
    }
}

TEST_F(Apu, TriangleLinearCounterSilences) {
    apuWrite(0x4015, 0x04);
    apuWrite(0x4008, 0x04);  // linear reload 4: (4 + 1) x 44100 / 250 = 882 samples
    apuWrite(0x400A, 0x40);
    apuWrite(0x400B, 0x08);
    EXPECT_EQ(voices[2].pendingVolume, 240);
    EXPECT_EQ(voices[2].pendingWave, kTriangleWave);
    EXPECT_EQ(voices[2].pendingRate, 6264216 / 0x40);
    steps(881);
    EXPECT_EQ(voices[2].pendingVolume, 240);
    steps(1);
    EXPECT_EQ(voices[2].pendingVolume, 0);
    // Control bit set with reload 0: silent at once; periods below 3 give no rate.
    apuWrite(0x4008, 0x80);
    apuWrite(0x400A, 0x02);
    apuWrite(0x400B, 0x00);
    EXPECT_EQ(voices[2].pendingVolume, 0);
    EXPECT_EQ(voices[2].pendingRate, 0);
}

TEST_F(Apu, NoiseRegisters) {
    apuWrite(0x4015, 0x08);
    apuWrite(0x400C, 0x1A);
    apuWrite(0x400E, 0x83);
    apuWrite(0x400F, 0x08);
    EXPECT_EQ(voices[3].pendingVolume, 10 * 250);
    EXPECT_EQ(voices[3].pendingRate, 7159104 / 128);
    EXPECT_EQ(voices[3].pendingWave, noiseWave);
    EXPECT_EQ(noiseGen.shortMode, 1);
    EXPECT_EQ(status() & 0x08, 0x08);
    EXPECT_EQ(voices[3].keyOn, 1);
}

TEST(DeltaDecode, TableRows) {
    const int8_t row00[8] = {-15, -30, -45, -60, -75, -90, -105, -120};
    const int8_t rowFF[8] = {15, 30, 45, 60, 75, 90, 105, 120};
    const int8_t row55[8] = {15, 0, 15, 0, 15, 0, 15, 0};
    const int8_t row0F[8] = {15, 30, 45, 60, 45, 30, 15, 0};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(kDeltaDecode.rows[0x00][k], row00[k]);
        EXPECT_EQ(kDeltaDecode.rows[0xFF][k], rowFF[k]);
        EXPECT_EQ(kDeltaDecode.rows[0x55][k], row55[k]);
        EXPECT_EQ(kDeltaDecode.rows[0x0F][k], row0F[k]);
    }
}

// Engine 1 carries the running level from byte to byte and clamps it to a signed byte.
TEST(DeltaDecode, Engine1RunsAndClamps) {
    const uint8_t bytes[] = {0xFF, 0x0F, 0xFF, 0x00};
    int8_t out[32];
    decodeDeltaEngine1(bytes, 4, out);
    const int8_t expected[32] = {15,  30,  45,  60,  75,  90,  105, 120,   // 120
                                 127, 127, 127, 127, 127, 127, 127, 120,   // 120 + 15..60 clamps, ends at 120
                                 127, 127, 127, 127, 127, 127, 127, 127,   // the level clamps at 127
                                 112, 97,  82,  67,  52,  37,  22,  7};
    for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

// Engine 2 waits for the first nonzero byte, then steps by 2 within -64..62.
TEST(DeltaDecode, Engine2StepsWithinItsRange) {
    std::vector<uint8_t> bytes = {0x00, 0x01};
    bytes.resize(2 + 8, 0xFF);
    bytes.resize(2 + 8 + 10, 0x00);
    std::vector<int8_t> out(bytes.size() * 8);
    decodeDeltaEngine2(bytes.data(), static_cast<int32_t>(bytes.size()), out.data());
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], 0);  // still all zero so far
    EXPECT_EQ(out[8], 2);                               // bit 0 of $01
    EXPECT_EQ(out[9], 0);
    EXPECT_EQ(out[15], -12);
    EXPECT_EQ(out[16 + 63], 62);  // climbs and stops at 62
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 62);
    EXPECT_EQ(out.back(), -64);  // falls and stops at -64
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -64);
}

TEST_F(Apu, DeltaStartDecodesTheSample) {
    apuWrite(0x4010, 0x0F);
    apuWrite(0x4012, 0x01);  // $C040
    apuWrite(0x4013, 0x01);  // 16 bytes
    apuWrite(0x4015, 0x10);
    EXPECT_EQ(status() & 0x10, 0x10);
    EXPECT_EQ(voices[4].pendingLength, 128);
    EXPECT_EQ(voices[4].pendingWave, apu.decoded[0]);
    EXPECT_EQ(voices[4].pendingVolume, 59);
    EXPECT_EQ(voices[4].pendingRate, 3579552 / 107);
    EXPECT_EQ(voices[4].loop, 0);
    EXPECT_EQ(voices[4].keyOn, 1);
    EXPECT_EQ(apu.decoded[0][7], 120);  // $FF
    EXPECT_EQ(apu.decoded[0][8], 105);  // $AA (bit 0 clear) on top of 120
    // The next start goes to the other buffer.
    apuWrite(0x4015, 0x10);
    EXPECT_EQ(voices[4].pendingWave, apu.decoded[1]);
}

TEST_F(Apu, DeltaEndsAndClearsStatusAtChunkEnd) {
    apuWrite(0x4010, 0x0F);  // 33454 entries per second: 128 entries in about 169 samples
    apuWrite(0x4012, 0x01);
    apuWrite(0x4013, 0x01);
    apuWrite(0x4015, 0x10);
    chunk();
    EXPECT_EQ(status() & 0x10, 0);
    EXPECT_EQ(voiceIsSounding(4), 0);
}

TEST_F(Apu, LoopingDeltaKeepsPlaying) {
    apuWrite(0x4010, 0x4F);
    apuWrite(0x4012, 0x01);
    apuWrite(0x4013, 0x01);
    apuWrite(0x4015, 0x10);
    chunk();
    chunk();
    EXPECT_EQ(status() & 0x10, 0x10);
    EXPECT_EQ(voiceIsSounding(4), 1);
    apuWrite(0x4015, 0x00);
    EXPECT_EQ(status() & 0x10, 0);
    EXPECT_EQ(voices[4].playing, 0);
}

TEST_F(Apu, AllZeroDeltaSampleStartsNothing) {
    apuWrite(0x4012, 0x02);  // $C080: zeros
    apuWrite(0x4013, 0x02);
    apuWrite(0x4015, 0x10);
    EXPECT_EQ(status() & 0x10, 0);
    EXPECT_EQ(voices[4].playing, 0);
    EXPECT_EQ(voices[4].pendingLength, 0);
}

// The longest sample at the highest address runs past $FFFF and continues at $8000.
TEST_F(Apu, DeltaSampleWrapsToProgramStart) {
    apuWrite(0x4012, 0xFF);  // $FFC0
    apuWrite(0x4013, 0xFF);  // 4080 bytes
    apuWrite(0x4015, 0x10);
    ASSERT_EQ(voices[4].pendingLength, 4080 * 8);
    // Bytes 64-79 come from $8000-$800F (the test image's bank pattern), not from RAM at $0000.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 64; ++i) bytes.push_back(cpuRead(static_cast<uint16_t>(0xFFC0 + i)));
    for (int i = 0; i < 16; ++i) bytes.push_back(cpuRead(static_cast<uint16_t>(0x8000 + i)));
    std::vector<int8_t> out(bytes.size() * 8);
    decodeDeltaEngine1(bytes.data(), static_cast<int32_t>(bytes.size()), out.data());
    for (size_t k = 0; k < out.size(); ++k) ASSERT_EQ(apu.decoded[0][k], out[k]) << k;
}

TEST_F(Apu, Engine2DeltaVolume) {
    unloadTestImage();
    start(44100, 1);
    apuWrite(0x4012, 0x01);
    apuWrite(0x4013, 0x01);
    apuWrite(0x4015, 0x10);
    EXPECT_EQ(voices[4].pendingVolume, 300);
    EXPECT_EQ(apu.decoded[0][0], 2);
}

// $4011: each write fills the time since the previous one with copies of its level.
TEST_F(Apu, DirectWritesArePlacedByCycles) {
    cycleCounter = 0;
    apuWrite(0x4011, 0x00);
    cycleCounter = 15000;  // 15000 x 44100 / 1556324 = 425 samples
    apuWrite(0x4011, 0x40);
    cycleCounter = 29000;  // 396 more
    apuWrite(0x4011, 0xA0);  // level $20
    ASSERT_EQ(apu.streamCount, 821);
    const std::vector<int16_t> out = chunk();
    EXPECT_EQ(out[0], -120 * 0x40);
    EXPECT_EQ(out[424], -120 * 0x40);
    EXPECT_EQ(out[425], -120 * 0x20);
    EXPECT_EQ(out[734], -120 * 0x20);
    EXPECT_EQ(apu.streamCount, 821 - 735);
    EXPECT_EQ(cycleCounter, 0);  // the renderer restarts the count with each chunk
}

// A stream a little short of a chunk is stretched over the whole chunk; a much shorter one is
// followed by the last level.
TEST_F(Apu, DirectStreamStretch) {
    cycleCounter = 0;
    apuWrite(0x4011, 0);
    cycleCounter = 10588;  // 300 samples
    apuWrite(0x4011, 0x10);
    cycleCounter = 21176;  // 300 more: 600 in all, short by 135
    apuWrite(0x4011, 0x30);
    ASSERT_EQ(apu.streamCount, 600);
    std::vector<int16_t> out = chunk();
    EXPECT_EQ(out[367], -120 * 0x10);  // floor(367 x 600 / 735) = 299
    EXPECT_EQ(out[368], -120 * 0x30);  // floor(368 x 600 / 735) = 300
    EXPECT_EQ(out[734], -120 * 0x30);
    EXPECT_EQ(apu.streamCount, 0);

    apuWrite(0x4011, 0);
    cycleCounter = 10588;
    apuWrite(0x4011, 0x10);  // 300 samples: too short to stretch
    cycleCounter = 10588;
    apuWrite(0x4011, 0x08);  // no time passed: only the level changes
    out = chunk();
    EXPECT_EQ(out[299], -120 * 0x10);
    EXPECT_EQ(out[300], -120 * 0x08);
    EXPECT_EQ(out[734], -120 * 0x08);
}

TEST_F(Apu, DirectStreamStaysInsideItsBuffer) {
    // A long run of full-frame gaps without rendering: the stream steps back by a chunk when full.
    for (int i = 0; i < 20; ++i) {
        cycleCounter = 0;
        apu.lastWriteCycle = -29829;
        apuWrite(0x4011, static_cast<uint8_t>(i));
        ASSERT_LT(apu.streamCount, kStreamCapacity);
    }
    EXPECT_GE(apu.streamCount, kStreamCapacity - 735);
}

}  // namespace
