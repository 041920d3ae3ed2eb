#include "input/pads.h"

namespace kaplor {

// No input sources yet: every pad reads as released.
uint8_t padSerialRead(int, int) { return 0x40; }
void clearInputState() {}

}  // namespace kaplor
