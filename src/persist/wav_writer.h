// 16-bit mono PCM WAV files, for headless sound captures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kaplor {

// The complete file: the 44-byte RIFF header followed by the samples, little-endian.
std::vector<uint8_t> wavBytes(int32_t rate, const int16_t* samples, size_t count);
// Writes the file; false when it cannot be written completely.
bool writeWavFile(const std::string& path, int32_t rate, const std::vector<int16_t>& samples);
// CRC-32 (zlib) of the samples as 16-bit little-endian bytes, as they stand in the WAV file.
uint32_t pcmCrc32(const std::vector<int16_t>& samples);

}  // namespace kaplor
