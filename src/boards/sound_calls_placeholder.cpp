// Placeholder for the expansion sound chips until the sound code provides them: the Namco 106
// RAM, its unpacked samples and the address port work (the mapper-19 state block and battery
// file use them); VRC6 writes and the channel count are accepted and dropped. Delete this file
// when sound/expansion.cpp is built in.
#include <cstring>

#include "boards/sound_calls.h"

namespace kaplor {

N106State n106;

static uint8_t n106Address;
static bool n106AutoIncrement;

static void unpack(int a, uint8_t v) {
    n106.samples[2 * a] = n106.samples[256 + 2 * a] = static_cast<int8_t>(7 - (v & 0x0F));
    n106.samples[2 * a + 1] = n106.samples[256 + 2 * a + 1] = static_cast<int8_t>(7 - (v >> 4));
}

void vrc6Write(int, uint8_t) {}

void n106WriteAddress(uint8_t value) {
    n106Address = value;
    n106AutoIncrement = (value & 0x80) != 0;
}

void n106WriteData(uint8_t value) {
    n106.ram[n106Address & 0x7F] = value;
    unpack(n106Address & 0x7F, value);
}

uint8_t n106ReadData() {
    const uint8_t v = n106.ram[n106Address & 0x7F];
    if (n106AutoIncrement) ++n106Address;
    return v;
}

void n106SetChannelCount(int) {}

void n106LoadRam(const uint8_t* ram128) {
    std::memmove(n106.ram, ram128, sizeof n106.ram);
    for (int a = 0; a < 128; ++a) unpack(a, n106.ram[a]);
}

void n106LoadSamples(const int8_t* samples, int count) {
    if (count < 0) count = 0;
    if (count > 256) count = 256;
    std::memmove(n106.samples, samples, count);
    std::memmove(n106.samples + 256, samples, count);
}

}  // namespace kaplor
