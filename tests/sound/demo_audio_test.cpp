// The sound of our demo program (assets/demo.s): its tune on both pulses, the triangle, the noise
// and the delta channel, run through the whole machine without input. The CRCs are golden values:
// a change means the sound changed (or the machine that drives it did); say why in the commit that
// updates them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/machine.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "input/pads.h"
#include "persist/wav_writer.h"
#include "ppu/ppu.h"
#include "runner/runner.h"
#include "sound/sound.h"

using namespace kaplor;

namespace {

std::vector<int16_t> playDemo(const std::string& image, int frames, int32_t engine, int32_t rate, int32_t effect) {
    std::vector<int16_t> pcm;
    FrontEnd front;
    front.clearKeyboard();
    Runner runner(front);
    RunnerSettings settings;
    settings.cheatFile = false;
    settings.keyboard = true;  // with nothing pressed
    settings.joystick = false;
    settings.sprites8 = false;
    settings.display8 = false;
    settings.skip = {1, 5};
    settings.sound = true;
    settings.soundEngine = engine;
    settings.soundEffect = effect;
    settings.soundRate = rate;
    settings.chunkSamples = chunkSamplesFor(rate, 0);
    if (!runner.open(image, settings).empty()) return pcm;
    for (int f = 0; f < frames && runner.runFrame(); ++f) soundRenderFrameChunk(pcm);
    runner.close();
    soundSetOutput(0, 44100, 735);
    return pcm;
}

TEST(DemoAudio, GoldenTuneForBothEngines) {
    const std::string demo = KAPLOR_ASSET_DIR "/demo.nes";
    if (!std::filesystem::exists(demo)) GTEST_SKIP() << "demo.nes not assembled (ca65/ld65 missing)";
    const struct {
        int32_t engine;
        int32_t rate;
        int32_t effect;
        uint32_t crc;
    } cases[] = {
        {0, 44100, 1, 0x185C21B5},
        {1, 44100, 1, 0xFBF5DE06},
        {0, 22050, 0, 0x3F5C9EC9},
        {1, 22050, 2, 0x530ED209},
    };
    constexpr int kFrames = 600;  // ten seconds: the whole 128-step tune and more
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "engine " << c.engine + 1 << " at " << c.rate << " Hz, effect " << c.effect);
        const std::vector<int16_t> pcm = playDemo(demo, kFrames, c.engine, c.rate, c.effect);
        ASSERT_EQ(pcm.size(), static_cast<size_t>(kFrames * chunkSamplesFor(c.rate, 0)));
        // Music all the way: every half second is loud enough and nothing clips.
        const size_t half = static_cast<size_t>(c.rate / 2);
        for (size_t s = 0; s + half <= pcm.size(); s += half) {
            double sum = 0;
            for (size_t i = s; i < s + half; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
            EXPECT_GT(std::sqrt(sum / half), 1500.0) << "quiet at " << s;
        }
        const auto [lo, hi] = std::minmax_element(pcm.begin(), pcm.end());
        EXPECT_GT(*lo, -32768);
        EXPECT_LT(*hi, 32767);
        EXPECT_EQ(pcmCrc32(pcm), c.crc) << std::hex << "audio crc " << pcmCrc32(pcm);
    }
}

}  // namespace
