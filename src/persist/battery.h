// Battery files: a cartridge's save memory in "<saveDir><base>.sav" (raw bytes) and a disk
// image's changed bytes in "<saveDir><base>.sad" (offset and value pairs).
//
// .sav holds, for an image with the battery flag (first matching row):
//   mapper 16, CRC not $3F15D20D                    the board's serial EEPROM, 256 bytes
//   mapper 19, CRC $10C8F2FA, $BC11E61A, $47C2020B  the Namco 106's internal RAM, 128 bytes
//   any other                                       cartridge RAM $6000-$7FFF, 8,192 bytes
// .sad (mapper 20), little-endian: uint32 count n, then n records of uint32 offset (within the
// disk image after its 16-byte header, ascending) and one byte value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kaplor {

class DODERID;

// Read when the machine resets (before the board reset), written when the image is unloaded and
// before every Reset action. Missing or unwritable files are skipped without a message.
void readBatteryFile(DODERID& emulator);
void writeBatteryFile(DODERID& emulator);

// Where the .sav bytes of the running image live: the board's own save memory when it has some
// (boards/board_battery.h), else cartridge RAM; `data` is nullptr when the image keeps no .sav
// (no battery flag, a disk image).
struct BatteryMemory {
    uint8_t* data;
    size_t size;
};
BatteryMemory batteryMemory();

// The folder-qualified names of the running image's battery files.
std::string savFilePath(const DODERID& emulator);
std::string sadFilePath(const DODERID& emulator);

}  // namespace kaplor
