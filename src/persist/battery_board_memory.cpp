// Placeholder: the Bandai FCG and Namco 106 boards replace these with their chips' memory.
#include "persist/battery.h"

namespace kaplor {

uint8_t* bandaiEepromMemory() { return nullptr; }
uint8_t* namco106Memory() { return nullptr; }

}  // namespace kaplor
