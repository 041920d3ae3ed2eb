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
#include <vector>

namespace kaplor {

class DODERID;

// Read when the machine resets (before the board reset), written when the image is unloaded and
// before every Reset action. A missing file is skipped. A write that fails changes no file and
// returns false, with the reason in *why when asked; nothing to write is success.
// batteryFilesOn (default on) switches both off, as a headless run without a save folder wants.
extern bool batteryFilesOn;
void readBatteryFile(DODERID& emulator);
bool writeBatteryFile(DODERID& emulator, std::string* why = nullptr);

// The save memory as it is now (a cartridge's .sav bytes, or a disk image's changed-byte list),
// and putting it back: a Reset whose battery write failed keeps the game's saves in memory
// instead of reading an older file back over them.
std::vector<uint8_t> batteryContents();
void restoreBatteryContents(const std::vector<uint8_t>& contents);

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
// The one of the two that the running image writes.
std::string batteryFilePath(const DODERID& emulator);

}  // namespace kaplor
