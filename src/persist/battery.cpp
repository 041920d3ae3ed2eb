// Battery files, read and written whole; the machine converts their bytes (core/save_memory.h).
#include "persist/battery.h"

#include <cerrno>

#include "core/machine.h"
#include "persist/failure_text.h"
#include "persist/file_io.h"
#include "settings/doderid.h"

namespace kaplor {

namespace {


bool writeWhole(const std::string& path, const void* data, size_t size, std::string* why) {
    errno = 0;
    if (writeFileAtomic(path, data, size)) return true;
    setReason(why, fileErrorText(errno));
    return false;
}

}  // namespace

std::string savFilePath(const DODERID& emu) { return emu.saveDir + emu.romBaseName + ".sav"; }
std::string sadFilePath(const DODERID& emu) { return emu.saveDir + emu.romBaseName + ".sad"; }
std::string batteryFilePath(const DODERID& emu) {
    return savesDiskChanges() ? sadFilePath(emu) : savFilePath(emu);
}

bool batteryFilesOn = true;

std::vector<uint8_t> readBatteryFileBytes(const DODERID& emu) {
    std::vector<uint8_t> bytes;
    if (!batteryFilesOn) return bytes;
    if (savesDiskChanges()) {
        // A list is bounded by the disk image it changes: five bytes per disk byte at most.
        if (!readFileLimited(sadFilePath(emu), 4 + 5 * size_t{mem.chrSize}, bytes)) bytes.clear();
        return bytes;
    }
    const BatteryMemory m = batteryMemory();
    if (!m.data) return bytes;
    if (!readFileLimited(savFilePath(emu), m.size, bytes)) bytes.clear();
    return bytes;
}

void readBatteryFile(DODERID& emu) {
    if (!batteryFilesOn) return;
    applyBatteryFileImage(readBatteryFileBytes(emu));
}

void prepareBatteryFileForReset(const DODERID& emu) { batteryFileImage = readBatteryFileBytes(emu); }

bool writeBatteryFile(DODERID& emu, std::string* why) {
    if (!batteryFilesOn) return true;
    if (savesDiskChanges()) {
        const std::vector<uint8_t> out = batteryContents();
        // A disk the game never wrote leaves any earlier file as it is.
        if (out.size() <= 4) return true;
        return writeWhole(sadFilePath(emu), out.data(), out.size(), why);
    }
    const BatteryMemory m = batteryMemory();
    if (!m.data) return true;
    return writeWhole(savFilePath(emu), m.data, m.size, why);
}

}  // namespace kaplor
