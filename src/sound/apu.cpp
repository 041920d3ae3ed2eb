#include "sound/apu.h"

namespace kaplor {

// Sound is not emulated yet: register writes are accepted and dropped.
void apuWrite(uint16_t, uint8_t) {}

}  // namespace kaplor
