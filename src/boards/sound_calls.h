// The expansion sound chips as the boards call them (mappers 19, 24 and 26). The chips belong to
// the sound code (sound/expansion.h); this header declares the part of that interface the boards
// use, with the same names, so that once the chips are built in it reduces to an include of
// sound/expansion.h and sound_calls_placeholder.cpp goes away.
#pragma once

#include <cstdint>

namespace kaplor {

// VRC6: register 0-9 from $9000-$9003 (0-3), $A000-$A002 (4-6), $B000-$B002 (7-9).
void vrc6Write(int reg, uint8_t value);

// Namco 106: the address port ($F800, bit 7 = auto-increment), the data port ($4800; the board
// follows every data write with the read step, so writes auto-increment too) and the number of
// active channels (0, 4 or 8), which the mapper-19 reset sets by image.
void n106WriteAddress(uint8_t value);
void n106WriteData(uint8_t value);
uint8_t n106ReadData();
void n106SetChannelCount(int count);

// The chip's internal RAM as written and the 4-bit samples unpacked from it (entry 2a = 7 - low
// nibble of byte a, 2a + 1 = 7 - high nibble). The mapper-19 state block carries the first 192
// samples and the RAM; the RAM is the battery contents of three images.
struct N106State {
    uint8_t ram[128];
    int8_t samples[512];
};
extern N106State n106;
// Loading the RAM unpacks all of it into the samples; loading samples takes up to 256 entries.
void n106LoadRam(const uint8_t* ram128);
void n106LoadSamples(const int8_t* samples, int count);

}  // namespace kaplor
