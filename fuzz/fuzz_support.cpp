#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/rom_image.h"
#include "disk/disk_system.h"
#include "persist/save_state.h"
#include "runner/runner.h"
#include "sound/sound.h"
#include "video/palette.h"

namespace kaplor::fuzz {

std::string scratchFolder() {
    static const std::string folder = [] {
        char name[] = "/tmp/kaplor-fuzz-XXXXXX";
        const char* made = ::mkdtemp(name);
        if (!made) std::abort();
        return std::string(made) + "/";
    }();
    return folder;
}

std::string inputFile(const uint8_t* data, size_t size, const std::string& name) {
    const std::string path = scratchFolder() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

std::string testBiosPath() {
    static const std::string path = [] {
        std::vector<uint8_t> bios(kDiskBiosSize, 0xEA);
        for (int v = 0x1FFA; v < 0x2000; v += 2) {
            bios[v] = 0x00;
            bios[v + 1] = 0xE0;
        }
        return inputFile(bios, "disksys.rom");
    }();
    return path;
}

std::vector<uint8_t> buildImage(int mapper, int prg16, int chr8, bool battery) {
    std::vector<uint8_t> f(16, 0);
    f[0] = 'N';
    f[1] = 'E';
    f[2] = 'S';
    f[3] = 0x1A;
    f[4] = static_cast<uint8_t>(prg16);
    f[5] = static_cast<uint8_t>(chr8);
    f[6] = static_cast<uint8_t>(((mapper & 0x0F) << 4) | (battery ? 2 : 0));
    f[7] = static_cast<uint8_t>((mapper & 0xF0) | ((mapper >> 8) & 0x0F));
    const size_t prg = static_cast<size_t>(prg16) * 16384;
    for (size_t i = 0; i < prg; ++i) f.push_back(static_cast<uint8_t>(i / 8192 * 17 + i));
    // The last bank: a loop that writes a rising value to $8000-$FFFF and $6000, so that the
    // board's registers change while the fuzzer's state is running.
    const size_t last = 16 + prg - 16384;
    const uint8_t loop[] = {0xE8, 0x8A, 0x9D, 0x00, 0x80, 0x9D, 0x00, 0xE0, 0x8D, 0x00, 0x60, 0x4C, 0x00, 0xC0};
    for (size_t i = 0; i < sizeof loop; ++i) f[last + i] = loop[i];
    f[last + 0x3FFC] = 0x00;
    f[last + 0x3FFD] = 0xC0;
    for (size_t i = 0; i < static_cast<size_t>(chr8) * 8192; ++i) f.push_back(static_cast<uint8_t>(i * 7 + i / 1024));
    return f;
}

std::vector<uint8_t> buildDiskImage(int sides, size_t sideBytes) {
    std::vector<uint8_t> d(16 + static_cast<size_t>(sides) * sideBytes, 0);
    d[0] = 'F';
    d[1] = 'D';
    d[2] = 'S';
    d[3] = 0x1A;
    d[4] = static_cast<uint8_t>(sides);
    for (size_t i = 16; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 13);
    return d;
}

Runner& runner() {
    static FrontEnd frontEnd;
    static Runner r(frontEnd);
    return r;
}

RunnerSettings headlessSettings(const std::string& saveDir) {
    RunnerSettings s;
    s.use = RunnerUse::headless;
    s.saveDir = saveDir;
    s.batteryFiles = true;
    s.cheatFile = false;
    s.biosPath = testBiosPath();
    s.skip = {1, 5};
    s.sprites8 = false;
    s.display8 = false;
    s.sound = true;
    s.soundEngine = 0;
    s.soundEffect = 0;
    s.soundRate = 44100;
    s.chunkSamples = chunkSamplesFor(44100, 0);
    return s;
}

std::string openHeadless(const std::string& path, const std::string& saveDir) {
    installDirectPalette(kDefaultPaletteNumber, {0xFF0000, 0x00FF00, 0x0000FF, 32});
    return runner().open(path, headlessSettings(saveDir));
}

void stateRoundTrip() {
    const std::vector<uint8_t> saved = saveStateToBytes();
    if (saved.empty() || !loadStateFromBytes(saved.data(), saved.size())) std::abort();
}

void runFrames(int frames) {
    std::vector<int16_t> audio;
    for (int f = 0; f < frames; ++f) {
        if (!runner().runFrame()) break;
        soundRenderFrameChunk(audio);
        audio.clear();
    }
}

void unloadAll() {
    runner().close();
    // What no runner opened (a tune, an image that did not load) is freed here.
    freeMachine();
    rom.path.clear();
}

}  // namespace kaplor::fuzz
