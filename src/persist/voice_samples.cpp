#include "persist/voice_samples.h"

#include <cstdio>
#include <vector>

#include "persist/file_io.h"
#include "settings/config.h"
#include "sound/expansion.h"
#include "sound/sample_cipher.h"

namespace kaplor {

std::string voiceSampleFilePath;

void loadVoiceSamples(bool mapper86, const std::string& programDir) {
    std::vector<int16_t> samples;
    if (mapper86) {
        const std::string path =
            voiceSampleFilePath.empty() ? dataFilePath(kVoiceSampleFileName, programDir) : voiceSampleFilePath;
        // One byte more than the file must hold tells a longer file from the right one.
        std::vector<uint8_t> file;
        bool truncated = false;
        if (!readFileLimited(path, kVoiceSampleFileBytes + 1, file, &truncated)) file.clear();
        std::vector<uint8_t> plain;
        if (file.size() == static_cast<size_t>(kVoiceSampleFileBytes) &&
            voiceSampleCrypt(file.data(), file.size(), plain, false)) {
            samples.resize(kVoiceSampleCount);
            for (int i = 0; i < kVoiceSampleCount; ++i)
                samples[i] = static_cast<int16_t>(plain[2 * i] | (plain[2 * i + 1] << 8));
        }
    }
    setVoiceSamples(std::move(samples));
}

}  // namespace kaplor
