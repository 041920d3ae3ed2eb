#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "persist/wav_writer.h"
#include "support/test_image.h"

using namespace kaplor;

TEST(WavWriter, HeaderBytes) {
    const int16_t samples[] = {1, -2, 0x1234};
    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 42, 0, 0, 0,  'W', 'A', 'V', 'E',              // RIFF, 36 + 6 bytes
        'f', 'm', 't', ' ', 16, 0, 0, 0,  1, 0, 1, 0,                      // PCM, mono
        0x22, 0x56, 0, 0,                                                  // 22050 Hz
        0x44, 0xAC, 0, 0,                                                  // 44100 bytes a second
        2, 0, 16, 0,                                                       // 2-byte frames, 16 bits
        'd', 'a', 't', 'a', 6, 0, 0, 0,  0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12,
    };
    EXPECT_EQ(wavBytes(22050, samples, 3), expected);
}

TEST(WavWriter, FileMatchesBytesAndCrc) {
    std::vector<int16_t> samples;
    for (int i = 0; i < 1000; ++i) samples.push_back(static_cast<int16_t>(i * 37 - 16000));
    const std::string path = kaplor::test::tempDir() + "/out.wav";
    ASSERT_TRUE(writeWavFile(path, 44100, samples));
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, wavBytes(44100, samples.data(), samples.size()));
    EXPECT_EQ(file.size(), 44u + 2000u);
    EXPECT_FALSE(writeWavFile(kaplor::test::tempDir() + "/no/such/dir/out.wav", 44100, samples));
    // "1234567890" as little-endian sample bytes: the well-known CRC-32 0x261DAEE5.
    EXPECT_EQ(pcmCrc32({0x3231, 0x3433, 0x3635, 0x3837, 0x3039}), 0x261DAEE5u);
}
