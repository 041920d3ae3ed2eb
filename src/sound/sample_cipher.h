// The cipher of the mapper-86 voice sample file: triple DES (encrypt-decrypt-encrypt with three
// keys) in 64-bit cipher-feedback mode, starting at bit 0 of the first block.
//
// We ship no sample file, so the key and initial vector are this program's own. A user who owns
// the raw samples enciphers them once with `kaplor-cli encipher-samples IN OUT`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kaplor {

struct SampleFileCipherSetting {
    uint8_t key[24];  // three 8-byte DES keys
    uint8_t iv[8];
};

// The one place that holds the sample file's key and initial vector.
inline constexpr SampleFileCipherSetting kVoiceSampleCipher = {
    {0x4B, 0x61, 0x70, 0x6C, 0x6F, 0x72, 0x31, 0x31,   // key 1
     0x76, 0x6F, 0x69, 0x63, 0x65, 0x73, 0x38, 0x36,   // key 2
     0x9E, 0x37, 0x79, 0xB9, 0x7F, 0x4A, 0x7C, 0x15},  // key 3
    {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE},
};

// Enciphers or deciphers `size` bytes; CFB is a stream mode, so the output has the input's size.
// Returns false when the cipher cannot run (the library refuses it).
bool voiceSampleCrypt(const uint8_t* in, size_t size, std::vector<uint8_t>& out, bool encipher);

}  // namespace kaplor
