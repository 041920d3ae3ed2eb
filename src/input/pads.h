// The pads as the machine sees them: serial reads of $4016/$4017.
#pragma once

#include <cstdint>

namespace kaplor {

// Bit `bitIndex` (0-7) of pad port `port` (0 or 1) as the byte a $4016/$4017 read returns.
uint8_t padSerialRead(int port, int bitIndex);
// Clears the pad button states and the hot-key edge latches (CPU reset).
void clearInputState();

}  // namespace kaplor
