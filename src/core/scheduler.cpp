#include "core/scheduler.h"

namespace kaplor {

int32_t renderThisFrame = 1;
int32_t fixedSkipCounter = 0;
int32_t nmiDelayPending = 0;
int32_t nmiDelayThisFrame = 1;

void ensureCommandEvent() {}

}  // namespace kaplor
