// The demo programs of ../shared/testroms/games on the accurate machine: pictures, sound and
// timing of a few seconds of each, with a few buttons pressed on the way so that the games leave
// their title screens. The CRCs are the values the accurate machine gave when they were recorded;
// a change means that the machine's behaviour changed. Work that only makes the machine faster
// must leave every one of them as it is. Each case skips when the shared folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "accurate/accurate.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "persist/wav_writer.h"
#include "ppu/ppu.h"
#include "runner/runner.h"
#include "sound/sound.h"

namespace kaplor {
namespace {

struct DemoRun {
    const char* file;  // under ../shared/testroms/games
    uint32_t pictures; // CRC of every fourth frame's visible pixels, one after the other
    uint32_t sound;    // CRC of the sound of all frames (44,100 Hz, one chunk per frame)
    uint64_t cycles;   // CPU cycles run by the end
};

constexpr int kFrames = 240;

// Buttons of pad 1 by frame: Start twice (title screens), then A, then right and A together.
uint8_t buttonsAt(int frame) {
    if ((frame >= 60 && frame < 66) || (frame >= 120 && frame < 126)) return 0x08; // Start
    if (frame >= 150 && frame < 170) return 0x01;                                  // A
    if (frame >= 180 && frame < 230) return 0x81;                                  // Right + A
    return 0;
}

uint32_t crcAppend(uint32_t crc, const uint8_t* data, size_t size) {
    // The chain: the CRC of the previous CRC's four bytes followed by the new data.
    std::vector<uint8_t> joined(4 + size);
    for (int i = 0; i < 4; ++i)
        joined[i] = static_cast<uint8_t>(crc >> (8 * i));
    std::copy(data, data + size, joined.begin() + 4);
    return crc32Of(joined.data(), joined.size());
}

DemoRun runDemo(const std::filesystem::path& file) {
    DemoRun got{};
    FrontEnd front;
    Runner runner(front);
    RunnerSettings settings;
    settings.machine = MachineChoice::accurate;
    settings.batteryFiles = false;
    settings.cheatFile = false;
    settings.skip = {1, 5};
    settings.sound = true;
    settings.soundRate = 44100;
    settings.chunkSamples = chunkSamplesFor(44100, 0);
    EXPECT_EQ(runner.open(file.string(), settings), "");
    EXPECT_EQ(runner.machine(), MachineChoice::accurate) << runner.log.message;
    // The frame buffer holds the colour numbers themselves.
    uint8_t savedLut[64];
    std::copy(ColourLut, ColourLut + 64, savedLut);
    for (int i = 0; i < 64; ++i)
        ColourLut[i] = static_cast<uint8_t>(i);
    ppuRebuildPaletteColours();
    std::vector<int16_t> pcm;
    std::vector<uint8_t> picture(256 * 240);
    for (int f = 0; f < kFrames; ++f) {
        PadInput pads;
        pads.pads[0] = buttonsAt(f);
        runner.runFrame(pads);
        soundRenderFrameChunk(pcm);
        if (f % 4 != 3) continue;
        for (int y = 0; y < 240; ++y)
            std::copy(mem.frameBuffer + y * kFrameBufferPitch + 8,
                      mem.frameBuffer + y * kFrameBufferPitch + 264, picture.begin() + y * 256);
        got.pictures = crcAppend(got.pictures, picture.data(), picture.size());
    }
    got.sound = pcmCrc32(pcm);
    got.cycles = accurateCycles();
    runner.close();
    std::copy(savedLut, savedLut + 64, ColourLut);
    soundSetOutput(0, 44100, 735);
    return got;
}

TEST(AccurateDemoRuns, PicturesSoundAndTimingStayAsRecorded) {
    const DemoRun kRuns[] = {
        {"CMC80s.NES", 0x25587E62, 0x7ABE247F, 7144820},
        {"DROPOFF7.NES", 0x5C1B5217, 0x234A8AE4, 7144821},
        {"Duelito.nes", 0x244A04F6, 0x7ABE247F, 7144820},
        {"PCM.demo.wgraphics.nes", 0x3DA08CB8, 0xBBE1C9C9, 7144822},
        {"Retrocoders - Years behind.NES", 0x6566E742, 0x7ABE247F, 7144825},
        {"SimpleParallaxDemo.nes", 0x188AD12D, 0x7ABE247F, 7144824},
        {"nintendulator.nes", 0xD5FD0B96, 0x7ABE247F, 7144822},
        {"oam3.nes", 0x07139A63, 0x7ABE247F, 7144823},
        {"scroll.nes", 0x49C34107, 0x7ABE247F, 7144821},
        {"spritecans.nes", 0xF417AE43, 0xA2D05C72, 7144823},
    };
    const std::filesystem::path games = std::filesystem::path(KAPLOR_TESTROMS_DIR) / "games";
    if (!std::filesystem::exists(games)) GTEST_SKIP() << "shared test ROMs absent";
    for (const DemoRun& want : kRuns) {
        SCOPED_TRACE(want.file);
        const std::filesystem::path file = games / want.file;
        if (!std::filesystem::exists(file)) continue;
        const DemoRun got = runDemo(file);
        if (got.pictures != want.pictures || got.sound != want.sound || got.cycles != want.cycles)
            std::printf("{\"%s\", 0x%08X, 0x%08X, %llu},\n", want.file, got.pictures, got.sound,
                        static_cast<unsigned long long>(got.cycles));
        EXPECT_EQ(got.pictures, want.pictures) << std::hex << got.pictures;
        EXPECT_EQ(got.sound, want.sound) << std::hex << got.sound;
        EXPECT_EQ(got.cycles, want.cycles);
    }
}

} // namespace
} // namespace kaplor
