#include "persist/wav_writer.h"

#include <cstdio>
#include <limits>
#include <zlib.h>

#include "persist/file_io.h"

namespace kaplor {

static void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

static void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

static void putTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

std::vector<uint8_t> wavBytes(int32_t rate, const int16_t* samples, size_t count) {
    // A RIFF file counts its size in 32 bits: longer captures are cut to what fits.
    const size_t maxSamples = (std::numeric_limits<uint32_t>::max() - 36) / 2;
    if (count > maxSamples) count = maxSamples;
    const auto dataBytes = static_cast<uint32_t>(count * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);                             // format chunk size
    put16(out, 1);                              // PCM
    put16(out, 1);                              // mono
    put32(out, static_cast<uint32_t>(rate));    // samples per second
    put32(out, static_cast<uint32_t>(rate) * 2);  // bytes per second
    put16(out, 2);                              // bytes per sample frame
    put16(out, 16);                             // bits per sample
    putTag(out, "data");
    put32(out, dataBytes);
    for (size_t i = 0; i < count; ++i) put16(out, static_cast<uint16_t>(samples[i]));
    return out;
}

bool writeWavFile(const std::string& path, int32_t rate, const std::vector<int16_t>& samples) {
    const std::vector<uint8_t> bytes = wavBytes(rate, samples.data(), samples.size());
    // A capture named on the command line may go to a device such as /dev/null.
    return writeFileAtomic(path, bytes.data(), bytes.size(), WriteTarget::characterDevice);
}

uint32_t pcmCrc32(const std::vector<int16_t>& samples) {
    uLong crc = crc32(0L, Z_NULL, 0);
    uint8_t buf[4096];
    size_t i = 0;
    while (i < samples.size()) {
        size_t n = 0;
        for (; n + 1 < sizeof buf && i < samples.size(); ++i) {
            buf[n++] = static_cast<uint8_t>(samples[i]);
            buf[n++] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
        }
        crc = crc32(crc, buf, static_cast<uInt>(n));
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace kaplor
