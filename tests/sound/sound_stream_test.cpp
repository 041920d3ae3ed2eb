// The output stream's chunk bookkeeping, against a device the test plays by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/machine.h"
#include "runner/runner.h"
#include "sound/apu.h"
#include "sound/sound.h"
#include "sound/sound_stream.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

bool fakeOpenResult = true;
int fakeOpens = 0;
int fakeCloses = 0;
bool fakeOpen(LoopingBuffer&, int32_t) {
    ++fakeOpens;
    return fakeOpenResult;
}
void fakeClose() { ++fakeCloses; }
const AudioDevice kFakeDevice = {fakeOpen, fakeClose};

// Each rendered chunk gets its own $4011 level, so its samples (-120 x level) tell which chunk
// landed where.
int chunksRendered = 0;
void markChunk() {
    ++chunksRendered;
    cycleCounter = 0;
    apuWrite(0x4011, static_cast<uint8_t>(chunksRendered));
}

constexpr int kChunk = 100;

class CountingFrontEnd : public FrontEnd {
public:
    std::atomic<int> presented{0};
    void presentFrame() override { ++presented; }
};

class SoundStream : public ::testing::Test {
protected:
    void SetUp() override {
        fakeOpenResult = true;
        fakeOpens = fakeCloses = 0;
        chunksRendered = 0;
        setAudioDevice(&kFakeDevice);
        soundSetOutput(1, 44100, kChunk);
        soundSetEngine(1, 1);
        soundReset();
        ASSERT_TRUE(soundStreamStart());
    }
    void TearDown() override {
        runner.close();
        unloadTestImage();
        soundStreamStop();
        setAudioDevice(nullptr);
        soundSetOutput(0, 44100, 735);
    }
    // Opens a game with sound at this fixture's settings (C000: JMP $C000) in `runner`.
    void openGame() {
        ImageSpec spec{.prg16 = 1, .chr8 = 1};
        spec.code = {{0xC000, {0x4C, 0x00, 0xC0}}};
        runner.close();
        unloadTestImage();
        RunnerSettings settings;
        settings.saveDir = tempDir();
        settings.cheatFile = false;
        settings.sound = true;
        settings.soundEngine = 1;
        settings.soundEffect = 1;
        settings.soundRate = 44100;
        settings.chunkSamples = kChunk;
        ASSERT_EQ(runner.open(writeTempFile("sound.nes", buildImage(spec)), settings), "");
    }
    // Waits (bounded) until the game has shown a few pictures.
    bool gameRuns() {
        const int from = front.presented;
        for (int i = 0; i < 5000 && front.presented < from + 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return front.presented >= from + 3;
    }
    // The device consumes `chunks` chunks' worth of bytes.
    static void play(double chunks) {
        std::vector<uint8_t> out(static_cast<size_t>(chunks * kChunk) * 2);
        soundStreamBuffer().play(out.data(), out.size());
    }
    static int fill() {
        const int before = chunksRendered;
        soundStreamFill(markChunk);
        return chunksRendered - before;
    }
    static int16_t slot(int chunk, int i = 0) { return soundStreamBuffer().samples[chunk * kChunk + i]; }

    CountingFrontEnd front;
    Runner runner{front};
};

TEST_F(SoundStream, StartsSilentWithAFourChunkBuffer) {
    EXPECT_EQ(fakeOpens, 1);
    EXPECT_EQ(soundStreamBuffer().samples.size(), 4u * kChunk);
    for (int16_t s : soundStreamBuffer().samples) ASSERT_EQ(s, 0);
    EXPECT_EQ(soundStreamWriteCursor(), 0u);
    EXPECT_TRUE(soundStreamBuffer().playing);
}

// Nothing is rendered while three chunks or more are queued; otherwise the buffer is filled up:
// (8 x chunk - queued bytes) / (2 x chunk) chunks.
TEST_F(SoundStream, FillKeepsThreeChunksQueued) {
    EXPECT_EQ(fill(), 4);  // empty at start: cursor equals play position
    EXPECT_EQ(soundStreamWriteCursor(), 0u);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(slot(c), -120 * (c + 1)) << c;
    play(1);  // three chunks queued
    EXPECT_EQ(fill(), 0);
    play(0.5);  // two and a half
    EXPECT_EQ(fill(), 1);
    EXPECT_EQ(soundStreamWriteCursor(), 2u * kChunk);
    EXPECT_EQ(slot(0), -120 * 5);
    EXPECT_EQ(slot(1), -120 * 2);
    play(1.6);  // 1.9 queued: two chunks
    EXPECT_EQ(fill(), 2);
    EXPECT_EQ(slot(1, kChunk - 1), -120 * 6);
    EXPECT_EQ(slot(2), -120 * 7);
    EXPECT_EQ(soundStreamWriteCursor(), 6u * kChunk);
}

// After a stall (the device went round the whole buffer) four chunks are rendered and written one
// after another from the write cursor on.
TEST_F(SoundStream, AfterAStallFourChunksAtConsecutivePositions) {
    fill();
    play(2);
    EXPECT_EQ(fill(), 2);  // write cursor now 2 chunks in
    play(4);               // a stall: the play position caught up with the write cursor
    EXPECT_EQ(fill(), 4);
    EXPECT_EQ(slot(2), -120 * 7);
    EXPECT_EQ(slot(3), -120 * 8);
    EXPECT_EQ(slot(0), -120 * 9);
    EXPECT_EQ(slot(1), -120 * 10);
    EXPECT_EQ(soundStreamWriteCursor(), 4u * kChunk);
    play(3.5);  // half a chunk queued: three more
    EXPECT_EQ(fill(), 3);
}

// Stopped playback outputs silence and keeps the play position, so with three chunks queued the
// feed renders nothing until playback goes on.
TEST_F(SoundStream, PausedPlaybackHoldsThePosition) {
    fill();
    play(1);
    soundStreamPlay(false);
    std::vector<uint8_t> out(2 * kChunk, 0xEE);
    soundStreamBuffer().play(out.data(), out.size());
    for (uint8_t b : out) ASSERT_EQ(b, 0);
    EXPECT_EQ(soundStreamBuffer().playByte.load(), 2u * kChunk);
    EXPECT_EQ(fill(), 0);
    soundStreamPlay(true);
    soundStreamBuffer().play(out.data(), out.size());
    EXPECT_EQ(static_cast<int16_t>(out[0] | out[1] << 8), -120 * 2);
    soundStreamSilence();
    for (int16_t s : soundStreamBuffer().samples) ASSERT_EQ(s, 0);
}

// The device wraps round the end of the buffer.
TEST_F(SoundStream, DevicePlaysRoundTheLoop) {
    fill();
    play(3.5);
    std::vector<uint8_t> out(2 * kChunk);
    soundStreamBuffer().play(out.data(), out.size());
    EXPECT_EQ(static_cast<int16_t>(out[0] | out[1] << 8), -120 * 4);
    EXPECT_EQ(static_cast<int16_t>(out[2 * kChunk - 2] | out[2 * kChunk - 1] << 8), -120 * 1);
    EXPECT_EQ(soundStreamBuffer().playByte.load(), static_cast<uint32_t>(kChunk));
}

TEST_F(SoundStream, StopClosesTheDeviceAndTheFeedStops) {
    soundStreamStop();
    EXPECT_EQ(fakeCloses, 1);
    EXPECT_FALSE(soundStreamRunning());
    EXPECT_EQ(fill(), 0);
}

// Without a device the game still starts: sound runs silently and the feed stays off.
TEST_F(SoundStream, NoDeviceMeansSilentEmulation) {
    soundStreamStop();
    fakeOpenResult = false;
    openGame();
    runner.start();
    EXPECT_TRUE(gameRuns());
    EXPECT_EQ(runner.pacer().soundFeedOn.load(), 0);
    EXPECT_FALSE(soundStreamRunning());
    runner.close();
    setAudioDevice(nullptr);
    openGame();
    runner.start();
    EXPECT_TRUE(gameRuns());
    EXPECT_EQ(runner.pacer().soundFeedOn.load(), 0);
    EXPECT_FALSE(soundStreamRunning());
    runner.close();
    EXPECT_FALSE(runner.threadRunning());
}

// A game's sound: the runner starts the stream with the thread, the pacing feeds it every 5 ms,
// and closing the game stops it.
TEST_F(SoundStream, StartFeedAndStop) {
    soundStreamStop();
    openGame();
    runner.start();
    EXPECT_TRUE(soundStreamRunning());
    EXPECT_EQ(fakeOpens, 2);
    EXPECT_EQ(runner.pacer().soundFeedOn.load(), 1);
    EXPECT_TRUE(gameRuns());
    // The thread and the pacing timer end; the stream plays on until the game closes. The feed
    // is then driven by hand, one pacing tick at a time.
    runner.stop();
    FramePacer& pacer = runner.pacer();
    pacer.soundFeedTime = 0;
    const uint32_t feeds = pacer.soundFeeds;
    pacer.tick(5);
    EXPECT_EQ(pacer.soundFeeds, feeds + 1);
    EXPECT_EQ(soundStreamWriteCursor(), 0u);  // four chunks went round to the start
    play(1);
    pacer.tick(10);
    EXPECT_EQ(soundStreamWriteCursor(), 0u);  // three still queued
    play(0.5);
    pacer.tick(15);
    EXPECT_EQ(soundStreamWriteCursor(), 2u * kChunk);  // two and a half queued: one chunk rendered
    runner.close();
    EXPECT_EQ(pacer.soundFeedOn.load(), 0);
    EXPECT_EQ(fakeCloses, 2);
    EXPECT_FALSE(soundStreamRunning());
}

TEST(SoundOutput, SettingsAndFrameChunks) {
    EXPECT_EQ(chunkSamplesFor(44100, 0), 735);
    EXPECT_EQ(chunkSamplesFor(44100, 10), 1465);
    EXPECT_EQ(chunkSamplesFor(22050, 0), 368);
    EXPECT_EQ(chunkSamplesFor(22050, 10), 728);
    soundSetOutput(0, 22050, 368);
    EXPECT_EQ(soundRate, 44100);
    EXPECT_EQ(samplesPerChunk, 735);
    soundSetOutput(1, 22050, 400);
    EXPECT_EQ(soundRate, 22050);
    EXPECT_EQ(samplesPerChunk, 400);
    soundSetOutput(1, 48000, 99999);
    EXPECT_EQ(soundRate, 44100);
    EXPECT_EQ(samplesPerChunk, kMaxChunkSamples);
    soundSetOutput(1, 44100, 735);
    soundReset();
    std::vector<int16_t> pcm;
    soundRenderFrameChunk(pcm);
    soundRenderFrameChunk(pcm);
    EXPECT_EQ(pcm.size(), 2u * 735);
    soundSetOutput(0, 44100, 735);
}

}  // namespace
