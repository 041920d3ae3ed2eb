// Frame pacing of a front end that shows the game in real time: the frame-skip decision at the
// end of each picture, frame ticks at the console's rate (60.0988 a second) and the 5 ms sound
// feed of a 1 ms timer thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/event.h"
#include "platform/periodic_timer.h"

namespace kaplor {

class FramePacer {
public:
    FramePacer() = default;
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;
    ~FramePacer() { stop(); }

    // 0 = automatic; N = 1..10: draw one frame in N. Also moved by the frame-skip hot keys. Read
    // by the timer thread.
    std::atomic<int32_t> frameSkip{0};
    // Speed of the automatic mode: 1 the console's, 2-4 fast-forward at that multiple (one frame
    // in `speed` drawn), 0 fast-forward unpaced (one frame in eight drawn).
    std::atomic<int32_t> speed{1};
    // Automatic mode: most frames skipped in a row.
    int32_t maxAutoSkip = 5;
    // Fixed modes: frames still to skip.
    int32_t fixedSkipCounter = 0;
    // Automatic mode: frames counted against the timer's ticks, and skipped frames in a row.
    int32_t framesEmulated = 0;
    int32_t skippedInRow = 0;
    uint32_t unpacedFrames = 0;
    // Frame ticks since pacing started, written by the timer thread.
    std::atomic<int32_t> frameTicks{0};
    // Millisecond time pacing started, the next frame tick's due time after it in nanoseconds, and
    // the millisecond time of the last sound feed (timer thread's).
    uint32_t startTime = 0;
    uint64_t nextTickDue = 0;
    uint32_t soundFeedTime = 0;
    // Signalled at every tick in automatic mode; open while pacing runs.
    AutoResetEvent tickEvent;
    // 1 while the sound output wants to be fed every 5 ms.
    std::atomic<int32_t> soundFeedOn{0};
    // Sound feeds so far (for tests and logs).
    std::atomic<uint32_t> soundFeeds{0};

    // Sets the mode and the automatic maximum; the next frame is drawn.
    void setFrameSkip(int32_t mode, int32_t maximum);
    // After a machine reset: the fixed-skip count starts again.
    void rearm() { fixedSkipCounter = 0; }
    // Chooses whether the next frame is drawn (the machine's renderThisFrame). Fixed modes never
    // wait; the automatic mode keeps the emulated frames level with the frame ticks, waiting when
    // ahead and skipping when behind.
    void decideNextFrame();

    // The console's frame period: 1 / 60.0988 s (NTSC), in nanoseconds.
    static constexpr uint64_t kFramePeriodNs = 16639267;

    // Start and stop the 1 ms timer (frame ticks and sound feed).
    void start();
    // The timer's state at millisecond time `now` as start() sets it, without the timer.
    void reset(uint32_t now);
    void stop();
    bool running() const { return timerRunning(timer_); }
    // One call of the timer at millisecond time `now` (the timer thread's work).
    void tick(uint32_t now);

private:
    PeriodicTimer timer_;
};

}  // namespace kaplor
