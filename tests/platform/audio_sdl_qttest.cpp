// The SDL2 audio device under the sound stream, on SDL's dummy driver: its callback plays the
// looping buffer and moves the play position; without a usable driver the stream does not start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/audio_sdl.h"
#include "sound/sound.h"
#include "sound/sound_stream.h"

using namespace kaplor;

namespace {

class SdlAudio : public ::testing::Test {
protected:
    void SetUp() override {
        setAudioDevice(sdlAudioDevice());
        soundSetOutput(1, 22050, chunkSamplesFor(22050, 0));
        soundSetEngine(1, 1);
        soundReset();
    }
    void TearDown() override {
        soundStreamStop();
        setAudioDevice(nullptr);
        soundSetOutput(0, 44100, 735);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
};

TEST_F(SdlAudio, CallbackPlaysTheBufferRound) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(soundStreamStart());
    soundStreamFill();
    LoopingBuffer& ring = soundStreamBuffer();
    const uint32_t first = ring.playByte.load();
    bool moved = false;
    for (int i = 0; i < 200 && !moved; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        moved = ring.playByte.load() != first;
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(ring.playByte.load() % 2, 0u);  // whole 16-bit samples
    soundStreamFill();                       // the feed keeps up with the device
    soundStreamStop();
    EXPECT_FALSE(soundStreamRunning());
}

TEST_F(SdlAudio, NoDriverMeansNoStream) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(soundStreamStart());
    EXPECT_FALSE(soundStreamRunning());
}

}  // namespace
