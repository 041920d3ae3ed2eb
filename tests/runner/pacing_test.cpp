// The frame pacer's clock on a fake millisecond clock: ticks at the console's 60.0988 frames a
// second (not the 58.8 of 17 ms ticks), without drift over ten minutes whatever the timer's
// granularity, across the millisecond counter's wrap, and catching up after a stall.
#include <gtest/gtest.h>

#include "runner/pacing.h"

using namespace kaplor;

namespace {

// Calls tick every `step` ms from `start` for `duration` ms; returns the ticks counted.
int32_t ticksOver(uint32_t start, uint32_t duration, uint32_t step) {
    FramePacer pacer;
    pacer.frameSkip = 1;  // fixed mode: ticks do not signal the (closed) event
    pacer.reset(start);
    for (uint32_t t = 0; t <= duration; t += step) pacer.tick(start + t);
    return pacer.frameTicks;
}

TEST(FramePacer, TicksAtTheConsolesFrameRate) {
    const uint32_t tenMinutes = 600000;
    // Ticks fall due at 0, P, 2P, ...: floor(600 s / P) + 1 of them.
    const int32_t expected = static_cast<int32_t>(600000000000ull / FramePacer::kFramePeriodNs) + 1;
    EXPECT_EQ(expected, 36060);
    const struct {
        const char* what;
        uint32_t start;
        uint32_t step;
    } cases[] = {
        {"a 1 ms timer", 1000, 1},
        {"a 4 ms timer", 1000, 4},
        {"across the millisecond counter's wrap", 0xFFFFFFFFu - 200000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ticksOver(c.start, tenMinutes, c.step), expected);
    }
    // 60.0988 a second, where 17 ms ticks gave 58.8.
    EXPECT_NEAR(ticksOver(0, 60000, 1) / 60.0, 60.0988, 0.02);
}

TEST(FramePacer, CatchesUpAfterAStallOneTickPerCall) {
    FramePacer pacer;
    pacer.frameSkip = 1;
    pacer.reset(0);
    pacer.tick(0);
    EXPECT_EQ(pacer.frameTicks, 1);
    // No call for 100 ms: six ticks are due by then; each later call gives one.
    pacer.tick(100);
    EXPECT_EQ(pacer.frameTicks, 2);
    for (uint32_t t = 101; t <= 105; ++t) pacer.tick(t);
    EXPECT_EQ(pacer.frameTicks, 7);
    pacer.tick(106);
    EXPECT_EQ(pacer.frameTicks, 7);  // level again: the next is due at 116.4 ms
}

}  // namespace
