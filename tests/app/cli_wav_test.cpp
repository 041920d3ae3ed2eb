// kaplor-cli run --wav: one sound chunk per frame, written as 16-bit mono PCM.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "persist/wav_writer.h"
#include "support/cli_runner.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

std::string demoImage() { return std::string(KAPLOR_ASSET_DIR) + "/demo.nes"; }

// Assembles four bytes little-endian; the top byte is widened to uint32_t before shifting by 24.
// For example, rate bytes 44 AC 00 00 give 0xAC44 = 44100.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

TEST(CliWav, WritesPcmAndReportsItsCrc) {
    const struct {
        const char* options;
        uint32_t rate;
        size_t samplesPerFrame;
    } cases[] = {{"", 44100, 735}, {" --rate 22050 --engine 2 --effect 2", 22050, 368}};
    // Each frame adds rate/60 samples: 44100/60 = 735, and 22050/60 = 367.5, which the writer
    // emits as 368.
    for (const auto& c : cases) {
        const std::string wav = tempDir() + "demo.wav";
        const CliResult r = runCli("run " + demoImage() + " --frames 120 --wav " + wav + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        std::ifstream f(wav, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        // 44 is the plain RIFF header size: channels at offset 22, rate at 24, bits per sample at
        // 34, the data length at 40, samples from 44.
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
        EXPECT_EQ(bytes[22], 1);  // mono
        EXPECT_EQ(le32(bytes, 24), c.rate);
        EXPECT_EQ(bytes[34], 16);  // bits per sample
        const uint32_t dataBytes = le32(bytes, 40);
        // The data length is frames × samples per frame × 2 bytes, so the default case expects 120
        // × 735 × 2 = 176400.
        EXPECT_EQ(dataBytes, 120 * c.samplesPerFrame * 2);
        std::vector<int16_t> pcm(dataBytes / 2);
        std::memcpy(pcm.data(), bytes.data() + 44, dataBytes);
        char expected[32];
        // The CLI must print the CRC of exactly these samples as eight uppercase hex digits.
        std::snprintf(expected, sizeof expected, "audio_crc=%08X", pcmCrc32(pcm));
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
        bool sounding = false;
        // A constant stream, silence included, leaves every sample equal to the first and fails.
        for (int16_t s : pcm) sounding |= s != pcm[0];
        EXPECT_TRUE(sounding) << "the demo tune should be audible" << c.options;
    }
}

TEST(CliWav, SoundOptionsAreChecked) {
    for (const char* bad : {" --wav", " --wav x.wav --rate 48000", " --wav x.wav --engine 0", " --wav x.wav --effect 3",
                            " --wav " /* folder */}) {
        std::string args = "run " + demoImage() + " --frames 2" + bad;
        // The folder case gets an output path under a directory that does not exist, so only
        // opening the file can fail.
        if (std::string(bad) == " --wav ") args += tempDir() + "no/such/dir/out.wav";
        const CliResult r = runCli(args);
        // Every bad option must end with status 2 and exactly one error line.
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(lineCount(r.err), 1) << args << r.err;
    }
}
