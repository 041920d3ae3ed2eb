// VRC6 and Namco 106 sound, the mapper-86 sample player and its ciphered sample file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/rom_image.h"
#include "persist/voice_samples.h"
#include "sound/expansion.h"
#include "sound/sample_cipher.h"
#include "sound/sound.h"
#include "sound/voices.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

class Expansion : public ::testing::Test {
protected:
    void SetUp() override {
        soundSetOutput(1, 44100, 735);
        soundSetEngine(0, 1);
        n106PowerOn();
        soundReset();
    }
    void TearDown() override {
        setVoiceSamples({});
        n106PowerOn();
        soundSetOutput(0, 44100, 735);
    }
    // Renders a chunk and tells whether any of voices 6-8 sounded at its end.
    static bool vrc6Sounding() {
        std::vector<int16_t> out(samplesPerChunk);
        renderChunk(out.data());
        return voiceIsSounding(6) || voiceIsSounding(7) || voiceIsSounding(8);
    }
};

void vrc6AllOn() {
    vrc6Write(0, 0x3F);  // pulse 1: duty 3, volume 15
    vrc6Write(1, 0x00);
    vrc6Write(2, 0x81);  // on, period $100
    vrc6Write(4, 0x1A);
    vrc6Write(5, 0x80);
    vrc6Write(6, 0x80);  // on, period $080
    vrc6Write(7, 0x20);  // saw accumulator 32
    vrc6Write(8, 0x40);
    vrc6Write(9, 0x81);  // on, period $140
}

TEST_F(Expansion, Vrc6Registers) {
    vrc6AllOn();
    EXPECT_EQ(voices[6].pendingWave[3], -1);  // duty 3: four entries of -1
    EXPECT_EQ(voices[6].pendingWave[4], 1);
    EXPECT_EQ(voices[6].pendingVolume, 15 * 250);
    EXPECT_EQ(voices[6].pendingRate, 1789776 / 0x100);
    EXPECT_EQ(voices[7].pendingVolume, 10 * 250);
    EXPECT_EQ(voices[7].pendingRate, 1789776 / 0x080);
    EXPECT_EQ(voices[8].pendingLength, 7);
    EXPECT_EQ(voices[8].pendingVolume, 32 * 71);
    EXPECT_EQ(voices[8].pendingRate, 894888 / 0x140);
    for (int v = 6; v <= 8; ++v) EXPECT_EQ(voices[v].keyOn, 1) << v;
    EXPECT_TRUE(vrc6Sounding());
    // Bit 7 of the control register switches a pulse off.
    vrc6Write(0, 0xBF);
    EXPECT_EQ(voices[6].keyOn, 0);
    EXPECT_EQ(vrc6.pulse[0].on, 0);
}

// Frequency control 1 halts all three channels; they sound again when 0, 2 or 4 is written, and
// 2 and 4 multiply every rate by 16 and 256.
TEST_F(Expansion, Vrc6HaltMode) {
    vrc6AllOn();
    EXPECT_TRUE(vrc6Sounding());
    vrc6Write(3, 0x01);
    for (int v = 6; v <= 8; ++v) EXPECT_EQ(voices[v].keyOn, 0) << v;
    EXPECT_FALSE(vrc6Sounding());  // released voices finish their period within the chunk
    EXPECT_FALSE(vrc6Sounding());
    // Writing a channel's period while halted keeps it quiet too.
    vrc6Write(2, 0x81);
    EXPECT_EQ(voices[6].keyOn, 0);
    vrc6Write(3, 0x02);
    EXPECT_EQ(voices[6].keyOn, 0);  // switched off by its write during the halt
    EXPECT_EQ(voices[7].keyOn, 1);
    EXPECT_EQ(voices[8].keyOn, 1);
    EXPECT_EQ(voices[7].pendingRate, 1789776 / 0x080 * 16);
    EXPECT_EQ(voices[8].pendingRate, 894888 / 0x140 * 16);
    EXPECT_TRUE(vrc6Sounding());
    vrc6Write(3, 0x04);
    EXPECT_EQ(voices[7].pendingRate, 1789776 / 0x080 * 256);
    vrc6Write(3, 0x00);
    EXPECT_EQ(voices[7].pendingRate, 1789776 / 0x080);
    vrc6Write(2, 0x81);
    EXPECT_EQ(voices[6].keyOn, 1);
}

// The fastest rates the multipliers allow still render (64-bit intermediates in engine 1).
TEST_F(Expansion, Vrc6ExtremeRatesRender) {
    vrc6Write(0, 0x0F);
    vrc6Write(1, 0x40);
    vrc6Write(2, 0x80);
    vrc6Write(3, 0x02);  // 1789776 / 64 x 16 waveform steps per second
    for (int engine = 0; engine < 2; ++engine) {
        soundSetEngine(engine, 1);
        std::vector<int16_t> out(samplesPerChunk);
        renderChunk(out.data());
        for (int16_t s : out) ASSERT_LE(std::abs(s), 3750);
    }
}

TEST_F(Expansion, N106AutoIncrement) {
    n106SetChannelCount(4);
    n106WriteAddress(0x80 | 0x10);
    n106WriteData(0x21);
    n106ReadData();  // the board's step after a data write
    EXPECT_EQ(n106.address, 0x91);
    EXPECT_EQ(n106.ram[0x10], 0x21);
    n106WriteData(0x43);
    n106ReadData();
    EXPECT_EQ(n106.ram[0x11], 0x43);
    n106WriteAddress(0x10);
    EXPECT_EQ(n106ReadData(), 0x21);
    EXPECT_EQ(n106ReadData(), 0x21);  // no auto-increment
    n106WriteAddress(0xFF);
    n106ReadData();
    EXPECT_EQ(n106.address, 0x00);  // wraps within 8 bits
}

// With 4 channels $00-$5F are wave data and $60-$7F the registers of channels 0-3; with 8
// channels the registers start at $40.
TEST_F(Expansion, N106ChannelRegisters) {
    n106SetChannelCount(4);
    n106WriteAddress(0x80 | 0x40);
    for (int i = 0; i < 8; ++i) {
        n106WriteData(0x9A);
        n106ReadData();
    }
    EXPECT_EQ(n106.samples[0x80], 7 - 0xA);
    EXPECT_EQ(n106.samples[0x81], 7 - 0x9);
    for (int v = 6; v < 14; ++v) EXPECT_EQ(voices[v].rateChanged, 0) << v;

    // Channel 3 at $78-$7F: frequency $12345, 32 samples from sample 8, volume 9.
    const uint8_t regs[8] = {0x45, 0, 0x23, 0, static_cast<uint8_t>(((64 - 8) << 2) | 1), 0, 0x08, 0x09};
    n106WriteAddress(0x80 | 0x78);
    for (uint8_t v : regs) {
        n106WriteData(v);
        n106ReadData();
    }
    EXPECT_EQ(n106.channel[3].freq, 0x12345);
    EXPECT_EQ(n106.channel[3].waveLength, 32);
    EXPECT_EQ(n106.channel[3].waveAddress, 8);
    EXPECT_EQ(voices[9].pendingRate, 0x12345 * 880 / 1933);
    EXPECT_EQ(voices[9].pendingWave, n106.samples + 8);
    EXPECT_EQ(voices[9].pendingLength, 32);
    EXPECT_EQ(voices[9].pendingVolume, 9 * 34);
    EXPECT_EQ(voices[9].keyOn, 1);
    // Volume 0 releases the channel.
    n106WriteAddress(0x7F);
    n106WriteData(0x00);
    EXPECT_EQ(voices[9].keyOn, 0);

    n106SetChannelCount(8);
    n106WriteAddress(0x47);  // channel 0's volume
    n106WriteData(0x05);
    EXPECT_EQ(n106.channel[0].vol, 5);
    EXPECT_EQ(voices[6].pendingVolume, 5 * 34);
}

TEST_F(Expansion, N106WithoutChannelsOnlyStores) {
    n106SetChannelCount(0);
    n106WriteAddress(0x7F);
    n106WriteData(0x0F);
    EXPECT_EQ(n106.ram[0x7F], 0x0F);
    EXPECT_EQ(n106.channel[3].vol, 0);
    EXPECT_EQ(voices[9].volumeChanged, 0);
}

// A wave that starts near the end of the chip's RAM wraps to its start.
TEST_F(Expansion, N106WaveWrapsAroundTheRam) {
    n106SetChannelCount(8);
    n106WriteAddress(0x80);
    for (int a = 0; a < 0x40; ++a) {
        n106WriteData(static_cast<uint8_t>(a));
        n106ReadData();
    }
    const uint8_t regs[8] = {0xFF, 0, 0xFF, 0, 0x03, 0, 0xF0, 0x0F};  // 256 samples from $F0
    n106WriteAddress(0x80 | 0x78);  // channel 7
    for (uint8_t v : regs) {
        n106WriteData(v);
        n106ReadData();
    }
    ASSERT_EQ(voices[13].pendingLength, 256);
    EXPECT_EQ(voices[13].pendingWave[0x10], n106.samples[0]);
    EXPECT_EQ(voices[13].pendingWave[0x11], n106.samples[1]);
    for (int engine = 0; engine < 2; ++engine) {
        soundSetEngine(engine, 1);
        std::vector<int16_t> out(samplesPerChunk);
        for (int c = 0; c < 4; ++c) renderChunk(out.data());
        EXPECT_EQ(voiceIsSounding(13), 1);
    }
}

TEST_F(Expansion, N106StateLoad) {
    uint8_t ram[128];
    for (int i = 0; i < 128; ++i) ram[i] = static_cast<uint8_t>(i * 3);
    n106LoadRam(ram);
    EXPECT_EQ(n106.ram[100], 44);
    EXPECT_EQ(n106.samples[2 * 5], 7 - 0xF);  // byte 5 is $0F
    EXPECT_EQ(n106.samples[256 + 2 * 5], 7 - 0xF);
    int8_t samples[192];
    for (int i = 0; i < 192; ++i) samples[i] = static_cast<int8_t>(i % 16 - 8);
    n106LoadSamples(samples, 192);
    EXPECT_EQ(n106.samples[191], samples[191]);
    EXPECT_EQ(n106.samples[256 + 191], samples[191]);
    // The board reset's channel count and the RAM outlive the sound reset.
    n106SetChannelCount(8);
    soundReset();
    EXPECT_EQ(n106.channelCount, 8);
    EXPECT_EQ(n106.ram[100], 44);
}

std::vector<int16_t> rampSamples() {
    std::vector<int16_t> s(kVoiceSampleCount);
    for (int i = 0; i < kVoiceSampleCount; ++i) s[i] = static_cast<int16_t>(i * 7 - 20000);
    return s;
}

TEST_F(Expansion, SamplePlayerCommands) {
    const std::vector<int16_t> ramp = rampSamples();
    setVoiceSamples(ramp);
    ASSERT_TRUE(voiceSamplesLoaded());
    EXPECT_EQ(sampleNext(), 0);  // idle
    sampleCommand(0x23);
    const int32_t start = kVoiceSampleStart[3];
    const int32_t length = kVoiceSampleLength[3];
    EXPECT_EQ(sampleNext(), ramp[start]);
    EXPECT_EQ(sampleNext(), ramp[start + 1]);
    // A sample queued while another plays waits for the play index to come back to 0.
    sampleCommand(0x25);
    EXPECT_EQ(sampleNext(), ramp[start + 2]);
    for (int i = 3; i < length; ++i) sampleNext();
    EXPECT_EQ(sampleNext(), ramp[kVoiceSampleStart[5]]);
    // $30: the current pass finishes, then the player stops.
    sampleCommand(0x30);
    for (int i = 1; i < kVoiceSampleLength[5]; ++i) sampleNext();
    EXPECT_EQ(samplePlayer.active, 0);
    EXPECT_EQ(sampleNext(), 0);
    // $10 stops at once.
    sampleCommand(0x2F);
    EXPECT_EQ(sampleNext(), ramp[kVoiceSampleStart[15]]);
    sampleCommand(0x10);
    EXPECT_EQ(sampleNext(), 0);
}

TEST_F(Expansion, SamplePlayerStepsTwoAt22050) {
    soundSetOutput(1, 22050, 368);
    const std::vector<int16_t> ramp = rampSamples();
    setVoiceSamples(ramp);
    sampleCommand(0x29);
    EXPECT_EQ(sampleNext(), ramp[kVoiceSampleStart[9]]);
    EXPECT_EQ(sampleNext(), ramp[kVoiceSampleStart[9] + 2]);
}

TEST_F(Expansion, SampleCommandsIgnoredWithoutSamples) {
    sampleCommand(0x23);
    EXPECT_EQ(samplePlayer.active, 0);
    EXPECT_EQ(sampleNext(), 0);
}

// Every sample of the table lies inside the file.
TEST(VoiceSampleTable, CoversTheFile) {
    int64_t total = 0;
    for (int n = 0; n < 16; ++n) {
        EXPECT_GE(kVoiceSampleStart[n], 0);
        EXPECT_LE(kVoiceSampleStart[n] + kVoiceSampleLength[n], kVoiceSampleCount) << n;
        total += kVoiceSampleLength[n];
    }
    EXPECT_EQ(2 * total, 930088);
}

// Triple DES in 64-bit CFB with our key, checked against a vector made with
// `openssl enc -des-ede3-cfb` from the same key and initial vector.
TEST(VoiceSampleCipher, KnownAnswer) {
    std::vector<uint8_t> plain(19);
    for (int i = 0; i < 19; ++i) plain[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> expected = {0x41, 0xca, 0x07, 0x64, 0x45, 0x17, 0xbb, 0x4f, 0x1f, 0xed,
                                           0xac, 0xe7, 0x00, 0x3c, 0x0f, 0x7c, 0xef, 0x8c, 0x99};
    std::vector<uint8_t> ciphered;
    ASSERT_TRUE(voiceSampleCrypt(plain.data(), plain.size(), ciphered, true));
    EXPECT_EQ(ciphered, expected);
    std::vector<uint8_t> back;
    ASSERT_TRUE(voiceSampleCrypt(ciphered.data(), ciphered.size(), back, false));
    EXPECT_EQ(back, plain);
}

std::vector<uint8_t> sampleBytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(s));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return bytes;
}

class VoiceSampleFile : public Expansion {
protected:
    void SetUp() override {
        Expansion::SetUp();
        savedKind = rom.kind;
        savedMapper = rom.mapper;
        rom.kind = kImageCartridge;
        rom.mapper = 86;
    }
    void TearDown() override {
        rom.kind = savedKind;
        rom.mapper = savedMapper;
        voiceSampleFilePath.clear();
        Expansion::TearDown();
    }
    // The sound reset of a game being opened: the voice samples of a mapper-86 image are read
    // first (runner/runner.h).
    static void resetSound() {
        loadVoiceSamples(rom.kind == kImageCartridge && rom.mapper == 86, "");
        soundReset();
    }
    int32_t savedKind = 0;
    int32_t savedMapper = 0;
};

// A file enciphered with our key is deciphered at sound reset into the original samples.
TEST_F(VoiceSampleFile, DecipherRoundTrip) {
    const std::vector<int16_t> ramp = rampSamples();
    const std::vector<uint8_t> plain = sampleBytes(ramp);
    std::vector<uint8_t> ciphered;
    ASSERT_TRUE(voiceSampleCrypt(plain.data(), plain.size(), ciphered, true));
    ASSERT_NE(ciphered, plain);
    voiceSampleFilePath = writeTempFile("jaleco1new.dat", ciphered);
    resetSound();
    ASSERT_TRUE(voiceSamplesLoaded());
    sampleCommand(0x2F);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(sampleNext(), ramp[kVoiceSampleStart[15] + i]);
    // Through the chunk renderer: with every voice silent the output is the sample itself.
    sampleCommand(0x10);
    sampleCommand(0x20);
    std::vector<int16_t> out(samplesPerChunk);
    renderChunk(out.data());
    for (int i = 0; i < samplesPerChunk; ++i) ASSERT_EQ(out[i], ramp[kVoiceSampleStart[0] + i]) << i;
}

// A missing or wrongly sized file leaves the player silent; other images never load it.
TEST_F(VoiceSampleFile, MissingOrWrongFileSilencesOnlyTheVoices) {
    std::vector<uint8_t> ciphered;
    const std::vector<uint8_t> plain = sampleBytes(rampSamples());
    ASSERT_TRUE(voiceSampleCrypt(plain.data(), plain.size(), ciphered, true));
    voiceSampleFilePath = tempDir() + "/no-such-file.dat";
    resetSound();
    EXPECT_FALSE(voiceSamplesLoaded());
    for (size_t size : {ciphered.size() - 1, ciphered.size() + 1, size_t{0}}) {
        std::vector<uint8_t> bytes = ciphered;
        bytes.resize(size, 0);
        voiceSampleFilePath = writeTempFile("wrong.dat", bytes);
        resetSound();
        EXPECT_FALSE(voiceSamplesLoaded()) << size;
        sampleCommand(0x23);
        EXPECT_EQ(sampleNext(), 0);
    }
    voiceSampleFilePath = writeTempFile("right.dat", ciphered);
    rom.mapper = 87;
    resetSound();
    EXPECT_FALSE(voiceSamplesLoaded());
}

// kaplor-cli encipher-samples gives a file that the player deciphers.
TEST_F(VoiceSampleFile, CliEnciphersForThePlayer) {
    const std::vector<int16_t> ramp = rampSamples();
    const std::string in = writeTempFile("raw-samples.bin", sampleBytes(ramp));
    const std::string out = tempDir() + "/enciphered.dat";
    const std::string cmd = std::string(KAPLOR_CLI_PATH) + " encipher-samples '" + in + "' '" + out + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    voiceSampleFilePath = out;
    resetSound();
    ASSERT_TRUE(voiceSamplesLoaded());
    sampleCommand(0x21);
    EXPECT_EQ(sampleNext(), ramp[kVoiceSampleStart[1]]);

    const std::string shortIn = writeTempFile("short.bin", std::vector<uint8_t>(100, 1));
    const std::string bad =
        std::string(KAPLOR_CLI_PATH) + " encipher-samples '" + shortIn + "' '" + out + "' 2>/dev/null";
    const int status = std::system(bad.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
