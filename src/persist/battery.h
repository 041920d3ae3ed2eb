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

// Where the .sav bytes of the running image live: `data` is nullptr when the image keeps no
// battery file (no battery flag, a disk image) or when its board has not exposed its chip memory.
struct BatteryMemory {
    uint8_t* data;
    size_t size;
};
BatteryMemory batteryMemory();

// Save memory kept on a board chip rather than in cartridge RAM. The board that owns the chip
// defines these; the memory must be static (it is read before the board reset, and must survive
// that reset). Until the boards exist, battery_board_memory.cpp defines them returning nullptr,
// and such images keep no .sav file.
uint8_t* bandaiEepromMemory();  // 256 bytes (mapper 16)
uint8_t* namco106Memory();      // 128 bytes (mapper 19)

// The folder-qualified names of the running image's battery files.
std::string savFilePath(const DODERID& emulator);
std::string sadFilePath(const DODERID& emulator);

}  // namespace kaplor
