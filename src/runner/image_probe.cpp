#include "runner/image_probe.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boards/bandai_fcg.h"
#include "core/machine.h"
#include "library/archive_image.h"
#include "library/rom_database.h"
#include "persist/battery.h"
#include "persist/image_file.h"
#include "settings/doderid.h"
#include "tools/cheat.h"

namespace kaplor {

bool loadRom(DODERID& emu, const std::string& path) {
    emu.fpsWindowStart = 0;
    emu.fpsFrames = 0;
    emu.screenshotRequest = 0;
    emu.saveSlot = 0;
    emu.romBaseName = romBaseNameOf(path);
    parseImage(path);
    ApplyRomDatabase();
    if (!loadParsedImage()) return false;
    InitCheats();
    return true;
}

bool unloadRom(DODERID& emu, std::string* batteryWhy) {
    std::string why;
    const bool saved = !mem.cpu || writeBatteryFile(emu, &why);
    if (!saved && batteryWhy) *batteryWhy = why + " - " + batteryFilePath(emu);
    freeMachine();
    return saved;
}

ImageProbe probeImage(const std::string& path) {
    ImageProbe probe;
    // An image inside an archive is asked of the archive file first; then the archive's own
    // sentences (damaged, encrypted, too large, ...) say why its image cannot be read.
    std::string archive, entry;
    const bool inArchive = splitArchivePath(path, archive, entry);
    const std::string& file = inArchive ? archive : path;
    const bool bareArchive = !inArchive && isArchiveFileName(path);
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) {
        probe.problem = errno == ENOENT ? "no such file" : std::strerror(errno);
        return probe;
    }
    if (S_ISDIR(st.st_mode)) {
        probe.problem = "this is a folder, not a game image";
        return probe;
    }
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        std::fclose(f);
    } else {
        probe.problem = std::strerror(errno);
        return probe;
    }
    // The description of the image parsed last may belong to a running game, and the database's
    // fix-ups for mapper 16 clear the EEPROM and choose its protocol: put all of it back.
    RomImage current = std::move(rom);
    uint8_t eeprom[sizeof eepromImage];
    std::memcpy(eeprom, eepromImage, sizeof eeprom);
    const uint8_t variant = EepromVariant;
    rom = RomImage();
    std::string unread;
    parseImage(path, &unread);
    ApplyRomDatabase();
    probe.problem = (inArchive || bareArchive) && !unread.empty() ? unread : imageRefusal();
    probe.kind = rom.kind;
    rom = std::move(current);
    std::memcpy(eepromImage, eeprom, sizeof eeprom);
    EepromVariant = variant;
    return probe;
}

std::string gameImageProblem(const std::string& path, int32_t* kind) {
    ImageProbe probe = probeImage(path);
    if (kind) *kind = probe.kind;
    return probe.problem;
}

}  // namespace kaplor
