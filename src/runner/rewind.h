// The rewind buffer: the machine after each frame (a runner snapshot) and the pads of that frame,
// kept for a number of frames. The newest snapshot is kept whole; every older one as its
// difference from the one after it (the bytes that changed, with runs of unchanged bytes counted
// rather than stored), so a minute of play takes a few megabytes instead of hundreds.
//
//   after every frame:  buffer.push(runner.snapshot(), pads);
//   one step back:      buffer.stepBack();                       // forget the newest frame
//                       buffer.peekBeforeNewest(state, pads);     // the frame before it ...
//                       runner.restore(state); runner.runFrame(pads);  // ... run again: picture
//                                                                 // and machine of the newest
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "runner/pad_input.h"

namespace kaplor {

class RewindBuffer {
public:
    explicit RewindBuffer(size_t capacityFrames = 0) : capacity_(capacityFrames) {}

    // Frames kept at most; the oldest go first. 0 keeps nothing.
    void setCapacity(size_t frames);
    size_t capacity() const { return capacity_; }
    void clear();

    // The machine after a frame and the pads that frame ran with.
    void push(const std::vector<uint8_t>& snapshot, const PadInput& pads);
    // Frames kept (the newest included).
    size_t frames() const { return newest_.empty() ? 0 : older_.size() + 1; }
    // Forgets the newest frame; the one before becomes the newest. False when fewer than two
    // frames are kept (nothing to go back to).
    bool stepBack();
    // The snapshot before the newest and the pads of the newest frame: restoring the one and
    // running a frame with the other gives the newest frame's picture and machine. False when
    // fewer than two frames are kept.
    bool peekBeforeNewest(std::vector<uint8_t>& snapshot, PadInput& pads) const;
    // The newest snapshot.
    const std::vector<uint8_t>& newest() const { return newest_; }
    // Bytes held by the snapshots and differences.
    size_t bytes() const { return bytes_ + newest_.size(); }

    // The difference that turns `from` into `to` (any sizes), and applying it. Exposed for tests.
    static void encodeDifference(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to,
                                 std::vector<uint8_t>& out);
    static bool applyDifference(const std::vector<uint8_t>& from, const std::vector<uint8_t>& difference,
                                std::vector<uint8_t>& to);

private:
    struct Older {
        std::vector<uint8_t> difference;  // turns the next newer snapshot into this one
        PadInput pads;                    // the pads of this frame
    };
    size_t capacity_;
    std::vector<uint8_t> newest_;
    PadInput newestPads_{};
    std::deque<Older> older_;  // oldest first
    size_t bytes_ = 0;
};

}  // namespace kaplor
