#include "runner/pacing.h"

#include "core/scheduler.h"
#include "platform/clock.h"
#include "sound/sound.h"

namespace kaplor {

constexpr uint32_t kTickWaitLimitMs = 100;
constexpr uint32_t kSoundFeedMs = 5;

void FramePacer::setFrameSkip(int32_t mode, int32_t maximum) {
    frameSkip = mode;
    maxAutoSkip = maximum;
    renderThisFrame = 1;
    fixedSkipCounter = 0;
}

void FramePacer::decideNextFrame() {
    const int32_t mode = frameSkip;
    if (mode >= 1) {
        if (fixedSkipCounter == 0) {
            renderThisFrame = 1;
            fixedSkipCounter = mode - 1;
        } else {
            renderThisFrame = 0;
            fixedSkipCounter -= 1;
        }
        return;
    }
    framesEmulated += 1;
    const int32_t ticks = frameTicks;
    const int32_t fast = speed;
    if (fast == 0) {
        // Unpaced: no waiting, and the backlog of ticks dropped.
        framesEmulated = ticks;
        renderThisFrame = ++unpacedFrames % 8 == 0 ? 1 : 0;
        return;
    }
    if (framesEmulated == ticks) {
        skippedInRow = 0;
        renderThisFrame = 1;
    } else if (framesEmulated > ticks) {
        skippedInRow = 0;
        renderThisFrame = 1;
        eventWait(tickEvent, kTickWaitLimitMs);
    } else {
        skippedInRow += 1;
        if (skippedInRow > maxAutoSkip) {
            // Far too slow: draw anyway and drop the backlog.
            skippedInRow = 0;
            renderThisFrame = 1;
            framesEmulated = ticks;
        } else {
            renderThisFrame = 0;
        }
    }
    // Fast-forward draws one frame in `fast`.
    if (fast > 1 && framesEmulated % fast != 0) renderThisFrame = 0;
}

void FramePacer::tick(uint32_t now) {
    if (soundFeedOn && millisecondsSince(now, soundFeedTime) >= kSoundFeedMs) {
        soundFeedTime += kSoundFeedMs;
        soundFeeds += 1;
        soundStreamFill();
    }
    // Ticks fall due every kFramePeriodNs after the start, so their rate is the console's however
    // the millisecond calls round; a late call catches up one tick per call.
    const uint64_t elapsed = static_cast<uint64_t>(millisecondsSince(now, startTime)) * 1000000;
    if (elapsed >= nextTickDue) {
        const int32_t fast = speed;
        nextTickDue += fast > 1 ? kFramePeriodNs / static_cast<uint64_t>(fast) : kFramePeriodNs;
        frameTicks += 1;
        if (frameSkip == 0) eventSet(tickEvent);
    }
}

void FramePacer::reset(uint32_t now) {
    frameTicks = 0;
    framesEmulated = 0;
    skippedInRow = 0;
    startTime = soundFeedTime = now;
    nextTickDue = 0;
}

void FramePacer::start() {
    stop();
    reset(clockMilliseconds());
    eventCreate(tickEvent);
    timerStart(timer_, 1, [](void* self) { static_cast<FramePacer*>(self)->tick(clockMilliseconds()); }, this);
}

void FramePacer::stop() {
    timerStop(timer_);
    eventClose(tickEvent);
}

}  // namespace kaplor
