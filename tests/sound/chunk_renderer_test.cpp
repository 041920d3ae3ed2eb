// The chunk renderer against the plain one that steps every voice at every sample: both must give
// the same samples and leave the same state, whatever the programs write.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/machine.h"
#include "sound/apu.h"
#include "sound/expansion.h"
#include "sound/sound.h"
#include "sound/voices.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

struct Lcg {
    uint32_t s;
    uint32_t next() {
        // Steps the state modulo 2^32 through unsigned wraparound and returns its top 24 bits,
        // since the low bits of such a generator repeat with short periods.
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    // Gives 0 to n-1 as a remainder; n must not be 0.
    uint32_t below(uint32_t n) { return next() % n; }
};

// A burst of writes like a music driver's, with every kind of register.
void writeSomething(Lcg& r) {
    // Sixteen kinds over eleven groups: the pulses (0-2), $4015 (6-7), the VRC6 pulses (9-10) and
    // N106 (13-14) each take several kinds, so they are written more often.
    const uint32_t kind = r.below(16);
    const uint8_t v = static_cast<uint8_t>(r.next());
    switch (kind) {
    case 0: case 1: case 2: {
        // $4000 or $4004 picks one of the two pulse register quads; the writes to base+1 and
        // base+3 happen only some of the time.
        const uint16_t base = r.below(2) ? 0x4004 : 0x4000;
        apuWrite(base, v);
        if (r.below(2)) apuWrite(base + 1, static_cast<uint8_t>(r.next()));
        apuWrite(base + 2, static_cast<uint8_t>(r.next()));
        if (r.below(3)) apuWrite(base + 3, static_cast<uint8_t>(r.next()));
        break;
    }
    case 3: apuWrite(0x4008, v); apuWrite(0x400A, static_cast<uint8_t>(r.next())); apuWrite(0x400B, static_cast<uint8_t>(r.next())); break;
    case 4: apuWrite(0x400C, v); apuWrite(0x400E, static_cast<uint8_t>(r.next())); apuWrite(0x400F, static_cast<uint8_t>(r.next())); break;
    case 5:
        apuWrite(0x4010, v & 0x4F);
        apuWrite(0x4012, static_cast<uint8_t>(r.below(4)));
        apuWrite(0x4013, static_cast<uint8_t>(r.below(8)));
        break;
    // Setting the low four bits on every write means these writes never clear them.
    case 6: case 7: apuWrite(0x4015, static_cast<uint8_t>(r.next() | 0x0F)); break;
    case 8:
        for (int n = 0; n < 20; ++n) {
            // Moves the cycle count on by up to 2999 before each of the 20 level writes, so they
            // land at different points of the chunk.
            cycleCounter += static_cast<int32_t>(r.below(3000));
            apuWrite(0x4011, static_cast<uint8_t>(r.next()));
        }
        break;
    case 9: case 10: {
        const int base = r.below(2) ? 4 : 0;
        vrc6Write(base, v);
        vrc6Write(base + 1, static_cast<uint8_t>(r.next()));
        vrc6Write(base + 2, static_cast<uint8_t>(r.next() | 0x01));  // periods of 256 and more
        break;
    }
    case 11: vrc6Write(7, v); vrc6Write(8, static_cast<uint8_t>(r.next())); vrc6Write(9, static_cast<uint8_t>(r.next() | 0x01)); break;
    case 12: vrc6Write(3, static_cast<uint8_t>(r.below(5))); break;
    case 13: case 14: {
        // Bit 7 asks for auto-increment; the address is one of $00 to $7F.
        n106WriteAddress(static_cast<uint8_t>(0x80 | r.below(128)));
        for (int n = 0; n < 8; ++n) {
            n106WriteData(static_cast<uint8_t>(r.next()));
            // The read after each data write steps the address, so the eight bytes land at
            // consecutive addresses.
            n106ReadData();
        }
        break;
    }
    case 15:
        // Voice 5 is driven directly: a wave from 0 to 63 entries past kTriangleWave, 1 to 48
        // entries long.
        voiceSetWave(5, kTriangleWave + r.below(64), static_cast<int32_t>(1 + r.below(48)));
        voiceSetRate(5, static_cast<int32_t>(r.below(120000)));
        voiceSetVolume(5, static_cast<int32_t>(r.below(60)));
        // Three times in four the voice starts; otherwise it is released.
        if (r.below(4)) voiceStart(5);
        else voiceRelease(5);
        voiceSetLoop(5, static_cast<int32_t>(r.below(4) != 0));
        break;
    }
}

// The samples a run made and the state it left, for comparing the two renderers.
struct Played {
    std::vector<int16_t> pcm;
    std::vector<Voice> voices;
    NoiseGenerator noise;
    int8_t noiseEntries[2];
    uint8_t status;
};

Played play(bool plain, int32_t rate, int32_t engine, int32_t effect, uint32_t seed, int chunks) {
    soundSetOutput(1, rate, chunkSamplesFor(rate, 3));
    soundSetEngine(engine, effect);
    n106PowerOn();
    // Odd seeds (1, 3) give eight N106 channels, seed 2 gives four.
    n106SetChannelCount(seed % 2 ? 8 : 4);
    // Both runs start from the same status byte, which is compared at the end.
    mem.cpu[0x4015] = 0x40;
    soundReset();
    // The same seed gives both runs the same writes between the same chunks.
    Lcg r{seed};
    Played run;
    // Sized after soundSetOutput, which sets samplesPerChunk.
    std::vector<int16_t> chunk(samplesPerChunk);
    for (int c = 0; c < chunks; ++c) {
        const int writes = static_cast<int>(r.below(6));
        for (int w = 0; w < writes; ++w) writeSomething(r);
        if (plain) renderChunkPlain(chunk.data());
        else renderChunk(chunk.data());
        run.pcm.insert(run.pcm.end(), chunk.begin(), chunk.end());
    }
    run.voices.assign(voices, voices + kVoiceCount);
    run.noise = noiseGen;
    // The first two noise wave entries, which later steps read.
    std::memcpy(run.noiseEntries, noiseWave, sizeof run.noiseEntries);
    run.status = mem.cpu[0x4015];
    return run;
}

class ChunkRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        ImageSpec spec;
        std::vector<uint8_t> samples(8 * 16 * 4);
        // Fixed bytes at $C000, the same in every run; for example i = 9 gives 9 x 37 + 1 = 334,
        // stored as 78.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
        spec.code = {{0xC000, samples}};
        ASSERT_TRUE(loadTestImage(spec));
    }
    void TearDown() override {
        unloadTestImage();
        // Puts the N106 and the output (disabled, 44100 Hz, 735 samples) back for the tests that
        // follow.
        n106PowerOn();
        soundSetOutput(0, 44100, 735);
    }
};

TEST_F(ChunkRenderer, MatchesThePlainRenderer) {
    // Two rates, two engines and three seeds: twelve pairs of runs.
    for (int32_t rate : {44100, 22050}) {
        for (int32_t engine : {0, 1}) {
            for (uint32_t seed : {1u, 2u, 3u}) {
                SCOPED_TRACE(testing::Message() << "rate " << rate << " engine " << engine + 1 << " seed " << seed);
                // Seed 1 uses effect 1, seed 2 effect 2, seed 3 effect 0.
                const int32_t effect = static_cast<int32_t>(seed % 3);
                const Played fast = play(false, rate, engine, effect, seed, 120);
                const Played plain = play(true, rate, engine, effect, seed, 120);
                ASSERT_EQ(fast.pcm.size(), plain.pcm.size());
                size_t firstDiff = 0;
                while (firstDiff < fast.pcm.size() && fast.pcm[firstDiff] == plain.pcm[firstDiff]) ++firstDiff;
                EXPECT_EQ(firstDiff, fast.pcm.size()) << "first different sample";
                for (int k = 0; k < kVoiceCount; ++k)
                    EXPECT_EQ(std::memcmp(&fast.voices[k], &plain.voices[k], sizeof(Voice)), 0) << "voice " << k;
                // The noise generator and the two entries it last wrote, which the next steps read.
                EXPECT_EQ(fast.noise.longReg, plain.noise.longReg);
                EXPECT_EQ(fast.noise.shortReg, plain.noise.shortReg);
                EXPECT_EQ(fast.noiseEntries[0], plain.noiseEntries[0]);
                EXPECT_EQ(fast.noiseEntries[1], plain.noiseEntries[1]);
                EXPECT_EQ(fast.status, plain.status);
                // The run made sound: the comparison is not between two silences.
                int loud = 0;
                for (int16_t s : plain.pcm) loud += s != 0;
                // More than half of the plain run's samples must be nonzero.
                EXPECT_GT(loud, static_cast<int>(plain.pcm.size() / 2));
            }
        }
    }
}

}  // namespace
