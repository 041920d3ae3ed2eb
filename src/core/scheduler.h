// The per-scanline frame scheduler.
#pragma once

#include <cstdint>

namespace kaplor {

// Frame-skip state: whether the current frame is drawn, and the fixed-skip counter.
extern int32_t renderThisFrame;
extern int32_t fixedSkipCounter;
// The delayed vblank NMI.
extern int32_t nmiDelayPending;
extern int32_t nmiDelayThisFrame;

// Creates the emulation command event when it does not exist yet.
void ensureCommandEvent();

}  // namespace kaplor
