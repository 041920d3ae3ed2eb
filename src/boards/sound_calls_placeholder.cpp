// Placeholder for the expansion sound chips until the sound code provides them: the Namco 106
// RAM and sample storage exist (the mapper-19 state block and battery file use them), register
// writes are accepted and dropped. Delete this file when the sound chips land.
#include "boards/sound_calls.h"

namespace kaplor {

uint8_t n106Ram[128];
int8_t n106Samples[256];

static uint8_t n106Address;
static bool n106AutoIncrement;

void vrc6Write(int, uint8_t) {}
void n106WriteAddress(uint8_t value) {
    n106Address = value;
    n106AutoIncrement = (value & 0x80) != 0;
}
void n106WriteData(uint8_t value) { n106Ram[n106Address & 0x7F] = value; }
uint8_t n106ReadData() {
    const uint8_t v = n106Ram[n106Address & 0x7F];
    if (n106AutoIncrement) ++n106Address;
    return v;
}
void n106SetChannelCount(int) {}

}  // namespace kaplor
