// The game's save memory: what a battery keeps alive on the cartridge, or what the game wrote to
// a disk. The machine only holds and converts bytes; reading and writing the battery files is the
// caller's (persist/battery.h).
//
// File images:
//   .sav  raw bytes of the save memory; for an image with the battery flag (first matching row):
//         mapper 16, CRC not $3F15D20D                    the board's serial EEPROM, 256 bytes
//         mapper 19, CRC $10C8F2FA, $BC11E61A, $47C2020B  the Namco 106's internal RAM, 128 bytes
//         any other                                       cartridge RAM $6000-$7FFF, 8,192 bytes
//   .sad  (mapper 20) little-endian: uint32 count n, then n records of uint32 offset (within the
//         disk image after its 16-byte header, ascending) and one byte value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kaplor {

// Where the .sav bytes of the loaded image live: the board's own save memory when it has some
// (boards/board_battery.h), else cartridge RAM; `data` is nullptr when the image keeps no .sav
// (no battery flag, a disk image).
struct BatteryMemory {
    uint8_t* data;
    size_t size;
};
BatteryMemory batteryMemory();

// Whether the loaded image keeps its saves as a .sad list of changed disk bytes.
bool savesDiskChanges();

// The battery file's bytes that every machine reset puts into save memory before the board
// reset (the board unpacks the Namco RAM from there). Empty: nothing is put back. The caller
// refreshes it from the file before each reset.
extern std::vector<uint8_t> batteryFileImage;

// Puts a battery file's bytes into save memory. Every read is bounded by the memory it fills: a
// short .sav fills only its length (the rest keeps its content, bytes beyond the size are
// ignored), a .sad record count never reads past the end of the bytes, and a record outside the
// disk image is skipped.
void applyBatteryFileImage(const std::vector<uint8_t>& bytes);

// The save memory as it is now, in its file's format (a cartridge's .sav bytes, or a disk image's
// changed-byte list), and putting it back: a Reset whose battery write failed keeps the game's
// saves in memory instead of reading an older file back over them.
std::vector<uint8_t> batteryContents();
void restoreBatteryContents(const std::vector<uint8_t>& contents);

}  // namespace kaplor
