// The rewind buffer: differences that rebuild every snapshot exactly, damaged ones refused, the
// oldest frames dropped at the capacity, stepping back, and a minute of a busy MMC3 game within
// its memory bound.
#include <gtest/gtest.h>

#include <random>

#include "core/machine.h"
#include "runner/rewind.h"
#include "runner/runner.h"
#include "sound/sound.h"
#include "support/busy_program.h"
#include "support/test_image.h"
#include "video/palette.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(RewindBuffer, DifferencesRebuildEverySnapshot) {
    std::mt19937 rng(7);
    const std::vector<uint8_t> base = randomBytes(rng, 5000);
    auto changed = [&](std::vector<uint8_t> v, std::initializer_list<size_t> at) {
        for (size_t i : at) v[i] ^= 0x5A;
        return v;
    };
    std::vector<uint8_t> longer = base;
    longer.insert(longer.end(), 300, 0x11);
    const struct {
        const char* what;
        std::vector<uint8_t> from, to;
    } cases[] = {
        {"the same", base, base},
        {"scattered bytes", base, changed(base, {0, 1, 9, 17, 18, 19, 2048, 4999})},
        {"bytes a short run apart", base, changed(base, {100, 103, 107, 111})},
        {"all new", base, randomBytes(rng, 5000)},
        {"longer", base, longer},
        {"shorter", longer, base},
        {"from nothing", {}, base},
        {"to nothing", base, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> difference, rebuilt;
        RewindBuffer::encodeDifference(c.from, c.to, difference);
        ASSERT_TRUE(RewindBuffer::applyDifference(c.from, difference, rebuilt));
        EXPECT_EQ(rebuilt, c.to);
    }
    // A few changed bytes cost a few bytes.
    std::vector<uint8_t> difference;
    RewindBuffer::encodeDifference(base, changed(base, {10, 3000}), difference);
    EXPECT_LT(difference.size(), 24u);

    // Damaged differences are refused rather than read past their end or the base's.
    RewindBuffer::encodeDifference(base, changed(base, {10, 3000}), difference);
    std::vector<uint8_t> out;
    std::vector<uint8_t> cut(difference.begin(), difference.end() - 1);
    EXPECT_FALSE(RewindBuffer::applyDifference(base, cut, out));
    std::vector<uint8_t> longerThanBase = difference;
    longerThanBase[2] = 1;  // target of 65,536 + bytes, most of it "the same as" a base of 5,000
    EXPECT_FALSE(RewindBuffer::applyDifference(base, longerThanBase, out));
    EXPECT_FALSE(RewindBuffer::applyDifference(base, {1, 2}, out));
    std::vector<uint8_t> trailing = difference;
    trailing.push_back(0);
    EXPECT_FALSE(RewindBuffer::applyDifference(base, trailing, out));
}

TEST(RewindBuffer, StepsBackThroughWhatItKept) {
    std::mt19937 rng(11);
    std::vector<std::vector<uint8_t>> snapshots;
    std::vector<uint8_t> s = randomBytes(rng, 3000);
    for (int f = 0; f < 10; ++f) {
        s[rng() % s.size()] ^= 0xFF;
        if (f == 5) s.resize(2900);  // sizes may change between frames
        snapshots.push_back(s);
    }
    RewindBuffer buffer(6);
    for (size_t f = 0; f < snapshots.size(); ++f) {
        PadInput pads;
        pads.pads[0] = static_cast<uint8_t>(f);
        buffer.push(snapshots[f], pads);
    }
    // Six kept: frames 4-9.
    ASSERT_EQ(buffer.frames(), 6u);
    EXPECT_EQ(buffer.newest(), snapshots[9]);
    std::vector<uint8_t> before;
    PadInput pads;
    ASSERT_TRUE(buffer.peekBeforeNewest(before, pads));
    EXPECT_EQ(before, snapshots[8]);
    EXPECT_EQ(pads.pads[0], 9);
    for (int f = 8; f >= 4; --f) {
        ASSERT_TRUE(buffer.stepBack());
        EXPECT_EQ(buffer.newest(), snapshots[f]) << f;
    }
    EXPECT_FALSE(buffer.stepBack());
    EXPECT_FALSE(buffer.peekBeforeNewest(before, pads));
    EXPECT_EQ(buffer.frames(), 1u);
    // Capacity 0 keeps nothing.
    buffer.setCapacity(0);
    buffer.push(snapshots[0], pads);
    EXPECT_EQ(buffer.frames(), 0u);
    EXPECT_EQ(buffer.bytes(), 0u);
}

// A minute (60 seconds of the console's frames) of an MMC3 image whose busy program keeps its RAM,
// sound and board registers changing: the buffer stays under 64 MB.
TEST(RewindBuffer, AMinuteOfABusyGameFitsItsBound) {
    const std::vector<uint8_t> file = busyMmc3ImageFile();
    installDirectPalette(7, {0xFF0000, 0x00FF00, 0x0000FF, 32});
    FrontEnd front;
    Runner runner(front);
    RunnerSettings s;
    s.batteryFiles = false;
    s.cheatFile = false;
    s.sound = true;
    ASSERT_EQ(runner.open(writeTempFile("rewind-busy.nes", file), s), "");
    const size_t minute = 3606;  // 60 s at 60.0988 frames per second
    RewindBuffer buffer(minute);
    std::vector<int16_t> pcm;
    size_t largestSnapshot = 0;
    for (size_t f = 0; f < minute; ++f) {
        PadInput pads;
        pads.pads[0] = static_cast<uint8_t>(f * 37);
        ASSERT_TRUE(runner.runFrame(pads));
        pcm.clear();
        soundRenderFrameChunk(pcm);
        const std::vector<uint8_t> snapshot = runner.snapshot();
        largestSnapshot = std::max(largestSnapshot, snapshot.size());
        buffer.push(snapshot, pads);
    }
    EXPECT_EQ(buffer.frames(), minute);
    EXPECT_LT(buffer.bytes(), 64u << 20);
    // Far below whole snapshots, which would take this much.
    EXPECT_LT(buffer.bytes(), minute * largestSnapshot / 4);
    std::printf("rewind buffer: %zu frames in %.1f MB (snapshots up to %zu bytes)\n", buffer.frames(),
                static_cast<double>(buffer.bytes()) / (1 << 20), largestSnapshot);
    // The oldest frame is still whole: step all the way back and restore it.
    while (buffer.stepBack()) {
    }
    std::string why;
    EXPECT_TRUE(runner.restore(buffer.newest().data(), buffer.newest().size(), &why)) << why;
    runner.close();
}

}  // namespace
