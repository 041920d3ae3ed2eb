// The expansion sound chips as the boards call them (mappers 19, 24 and 26). The chips
// themselves belong to the sound code; these are the entry points the board handlers use.
#pragma once

#include <cstdint>

namespace kaplor {

// VRC6: register 0-9 from $9000-$9003 (0-3), $A000-$A002 (4-6), $B000-$B002 (7-9).
void vrc6Write(int reg, uint8_t value);

// Namco 106: the address port ($F800, bit 7 = auto-increment), the data port ($4800) and the
// number of active channels (0, 4 or 8), which the mapper-19 reset sets by image.
void n106WriteAddress(uint8_t value);
void n106WriteData(uint8_t value);
uint8_t n106ReadData();  // also performs the auto-increment step
void n106SetChannelCount(int count);

// The chip's 128 bytes of internal RAM as written, and the 4-bit samples unpacked from it (entry
// 2a = 7 - low nibble of byte a, 2a + 1 = 7 - high nibble). The mapper-19 state block carries
// the first 192 samples and the RAM; the RAM is the battery contents of three images.
extern uint8_t n106Ram[128];
extern int8_t n106Samples[256];

}  // namespace kaplor
