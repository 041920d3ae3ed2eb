// The sound unit's register front end ($4000-$4013, $4015).
#pragma once

#include <cstdint>

namespace kaplor {

void apuWrite(uint16_t address, uint8_t value);

}  // namespace kaplor
