// A disk machine for the persistence tests: an 8 KB BIOS-shaped block of our own and a two-side
// disk image whose data byte n is (n * 13) & 0xFF.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "disk/disk_system.h"
#include "persist/image_file.h"
#include "runner/image_probe.h"
#include "settings/doderid.h"
#include "support/test_image.h"

namespace kaplor::test {

// Loads "<name>.fds" after removing any "<name>.sad" left by an earlier test, and resets.
inline bool loadTestDisk(const std::string& name) {
    unloadTestImage();
    std::vector<uint8_t> bios(kDiskBiosSize);
    for (int i = 0; i < kDiskBiosSize; ++i) bios[i] = static_cast<uint8_t>(i * 7);
    bios[0x1FFC] = 0x00;
    bios[0x1FFD] = 0xE0;
    std::vector<uint8_t> disk(16 + 2 * kDiskSideSize);
    std::memcpy(disk.data(), "FDS\x1A", 4);
    disk[4] = 2;
    for (size_t i = 0; i < disk.size() - 16; ++i) disk[16 + i] = static_cast<uint8_t>(i * 13);
    testEmulator().saveDir = tempDir();
    std::filesystem::remove(tempDir() + name + ".sad");
    if (!loadDiskBios(writeTempFile("disksys.rom", bios))) return false;
    if (!loadRom(testEmulator(), writeTempFile(name + ".fds", disk))) return false;
    resetTestMachine();
    return true;
}

inline void unloadTestDisk() {
    unloadTestImage();
    diskBiosLoaded = false;
}

}  // namespace kaplor::test
