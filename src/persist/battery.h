// Battery files: a cartridge's save memory in "<saveDir><base>.sav" and a disk image's changed
// bytes in "<saveDir><base>.sad" (core/save_memory.h has both formats).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/save_memory.h"

namespace kaplor {

class DODERID;

// Read when the machine resets (before the board reset), written when the image is unloaded and
// before every Reset action. A missing file is skipped. A write that fails changes no file and
// returns false, with the reason in *why when asked; nothing to write is success.
// batteryFilesOn (default on) switches both off, as a headless run without a save folder wants.
extern bool batteryFilesOn;
// The bytes of the loaded image's battery file (empty when there is none, or battery files are
// off), at most what the save memory holds for a .sav.
std::vector<uint8_t> readBatteryFileBytes(const DODERID& emulator);
// Reads the battery file into save memory now.
void readBatteryFile(DODERID& emulator);
// Reads the battery file into batteryFileImage, for the next machine reset.
void prepareBatteryFileForReset(const DODERID& emulator);
bool writeBatteryFile(DODERID& emulator, std::string* why = nullptr);

// The folder-qualified names of the running image's battery files.
std::string savFilePath(const DODERID& emulator);
std::string sadFilePath(const DODERID& emulator);
// The one of the two that the running image writes.
std::string batteryFilePath(const DODERID& emulator);

}  // namespace kaplor
