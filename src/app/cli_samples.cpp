// kaplor-cli encipher-samples IN OUT: enciphers a raw voice sample file of the mapper-86 board
// (465044 16-bit little-endian samples at 44100 Hz) with this program's key, giving the
// "jaleco1new.dat" that the sound unit deciphers when such a game starts.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli.h"
#include "persist/file_io.h"
#include "sound/expansion.h"
#include "sound/sample_cipher.h"

namespace kaplor::cli {

int runEncipherSamples(const Args& args) {
    if (args.size() != 2 || args[0].empty() || args[1].empty() || args[0][0] == '-' || args[1][0] == '-')
        return badInput("", "usage: kaplor-cli encipher-samples IN OUT");
    const std::string& in = args[0];
    const std::string& out = args[1];
    std::string why;
    FILE* f = openRegularFile(in, &why);
    if (!f) return badInput(in, "cannot open: " + why);
    std::vector<uint8_t> raw(kVoiceSampleFileBytes + 1);
    const size_t got = std::fread(raw.data(), 1, raw.size(), f);
    std::fclose(f);
    if (got != static_cast<size_t>(kVoiceSampleFileBytes))
        return badInput(in, "not a voice sample file: expected " + std::to_string(kVoiceSampleFileBytes) +
                                " bytes" + (got > static_cast<size_t>(kVoiceSampleFileBytes)
                                                ? std::string(" or fewer, the file is longer")
                                                : ", got " + std::to_string(got)));
    std::vector<uint8_t> ciphered;
    if (!voiceSampleCrypt(raw.data(), got, ciphered, true)) return badInput(in, "the cipher is not available");
    if (!writeFileAtomic(out, ciphered.data(), ciphered.size(), WriteTarget::characterDevice, &why))
        return badInput(out, "cannot write: " + why);
    std::printf("wrote %s (%zu bytes)\n", out.c_str(), ciphered.size());
    return 0;
}

}  // namespace kaplor::cli
