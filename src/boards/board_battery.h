// Save memory that a board keeps outside cartridge RAM, for the battery-file code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kaplor {

struct BatteryArea {
    uint8_t* data;
    size_t size;
};

// The memory a ".sav" file holds for the loaded image when it is not cartridge RAM: the Bandai
// serial EEPROM (256 bytes; mapper 16 except the image with checksum $3F15D20D) or the Namco 106
// internal RAM (128 bytes; mapper-19 images $10C8F2FA, $BC11E61A, $47C2020B). {nullptr, 0} for
// every other image, whose battery memory is cartridge RAM at $6000-$7FFF. The file is read
// before the board reset, which unpacks the Namco RAM into the chip's samples.
BatteryArea boardBatteryData();

}  // namespace kaplor
