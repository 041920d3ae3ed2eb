// kaplor-cli nsf FILE [--song N] [--seconds S] --wav FILE [--rate 22050|44100] [--engine 1|2]
//                     [--effect 0|1|2]
// Plays one song of an NSF tune headless, one play call per rendered chunk as the player does,
// writes the sound as a WAV file and prints the header's texts and song count.
#include <cstdio>

#include "app/cli.h"
#include "core/rom_image.h"
#include "nsf/nsf_player.h"
#include "runner/runner.h"
#include "sound/sound.h"
#include "persist/wav_writer.h"

namespace kaplor::cli {

namespace {

constexpr uint64_t kMaxSeconds = 600;

// Header texts may hold anything; control bytes are shown as '?' so that each field stays one line.
std::string printable(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return r;
}

}  // namespace

int runNsf(const Args& args) {
    const char* usage =
        "usage: kaplor-cli nsf FILE [--song N] [--seconds S] --wav FILE [--rate 22050|44100] [--engine 1|2] "
        "[--effect 0|1|2]";
    std::string path, wavPath;
    uint64_t song = 0, seconds = 10, rate = 44100, engine = 1, effect = 0;
    bool haveSong = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--wav") {
            if (!hasValue) return badInput(path, "missing file name for --wav");
            wavPath = args[++i];
        } else if (a == "--song") {
            if (!hasValue || !parseDecimal(args[++i], 256, song) || song == 0)
                return badInput(path, "--song takes a song number 1-256");
            haveSong = true;
        } else if (a == "--seconds") {
            if (!hasValue || !parseDecimal(args[++i], kMaxSeconds, seconds) || seconds == 0)
                return badInput(path, "--seconds takes 1-600");
        } else if (a == "--rate") {
            if (!hasValue || !parseDecimal(args[++i], 44100, rate) || (rate != 22050 && rate != 44100))
                return badInput(path, "--rate takes 22050 or 44100");
        } else if (a == "--engine") {
            if (!hasValue || !parseDecimal(args[++i], 2, engine) || engine == 0)
                return badInput(path, "--engine takes 1 or 2");
        } else if (a == "--effect") {
            if (!hasValue || !parseDecimal(args[++i], 2, effect)) return badInput(path, "--effect takes 0, 1 or 2");
        } else if (!a.empty() && a[0] == '-') {
            return badInput(path, "unknown option " + a);
        } else if (path.empty()) {
            path = a;
        } else {
            return badInput(a, "unexpected argument");
        }
    }
    if (path.empty()) return badInput("", usage);
    if (wavPath.empty()) return badInput(path, "missing --wav FILE");

    int status = 0;
    if (!checkReadable(path, status)) return status;
    // The tune is opened as the player window opens it; no thread: this loop renders its chunks.
    RunnerSettings settings;
    settings.use = RunnerUse::tune;
    settings.sound = true;
    settings.soundRate = static_cast<int32_t>(rate);
    settings.soundEngine = static_cast<int32_t>(engine - 1);
    settings.soundEffect = static_cast<int32_t>(effect);
    settings.batteryFiles = false;
    settings.cheatFile = false;
    Runner& runner = headlessRunner();
    if (const std::string why = runner.open(path, settings); !why.empty()) return badInput(path, why);
    const NsfTune& tune = nsfTune();
    const NsfHeader& h = tune.header;
    if (haveSong && h.totalSongs > 0 && song > static_cast<uint64_t>(h.totalSongs)) {
        // Unloading clears the header, so the count is taken first.
        const int total = h.totalSongs;
        runner.close();
        return badInput(path, "the tune has " + std::to_string(total) + " songs");
    }
    if (haveSong) nsfStartSong(static_cast<int>(song));

    std::printf("name: %s\n", printable(h.name).c_str());
    std::printf("artist: %s\n", printable(h.artist).c_str());
    std::printf("copyright: %s\n", printable(h.copyright).c_str());
    std::printf("songs: %d\n", h.totalSongs);
    std::printf("song: %d\n", static_cast<int>(tune.currentSong.load()));

    const uint64_t totalSamples = seconds * static_cast<uint64_t>(soundRate);
    const uint64_t chunks = (totalSamples + samplesPerChunk - 1) / samplesPerChunk;
    std::vector<int16_t> pcm;
    pcm.reserve(chunks * static_cast<uint64_t>(samplesPerChunk));
    for (uint64_t c = 0; c < chunks; ++c) nsfRenderChunk(pcm);
    std::printf("chunks: %llu\n", static_cast<unsigned long long>(chunks));
    std::printf("samples: %zu\n", pcm.size());
    std::printf("pcm crc: %08x\n", pcmCrc32(pcm));
    std::printf("init runaways: %u\n", tune.initRunaways.load());
    std::printf("play runaways: %u\n", tune.playRunaways.load());

    if (tune.initRunaways.load() != 0)
        std::fprintf(stderr, "kaplor-cli: warning: the init routine did not return within %u instructions\n",
                     kNsfInitInstructionLimit);
    if (tune.playRunaways.load() != 0)
        std::fprintf(stderr, "kaplor-cli: warning: the play routine did not return within %u instructions on %u of %u calls\n",
                     kNsfPlayInstructionLimit, tune.playRunaways.load(), tune.playCalls.load());
    runner.close();
    if (!writeWavFile(wavPath, soundRate, pcm)) return badInput(wavPath, "cannot write the WAV file");
    return 0;
}

}  // namespace kaplor::cli
