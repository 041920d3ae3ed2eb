// Small helpers for the library tests: scratch folders, files, and a database loaded from records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/rom_image.h"
#include "library/rom_database.h"
#include "support/test_image.h"

namespace kaplor::test {

// A fresh, empty folder under the test's temporary folder; ends with '/'.
inline std::string scratchFolder(const std::string& name) {
    const std::string dir = tempDir() + name + "/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Writes the records as a ciphered Game.DB (in the given order) and loads it.
inline bool loadDatabaseOf(const std::vector<ROMDATABASE>& records, const std::string& name = "Game.DB") {
    std::string text;
    for (const ROMDATABASE& r : records) text += formatRomRecord(r, RomFileLayout::Database);
    const std::vector<uint8_t> file = encipherRomFile(text, DatabaseKeySet);
    const std::string path = tempDir() + name;
    writeFile(path, std::string(file.begin(), file.end()));
    return LoadRomDatabase(path);
}

// An iNES file's CRC by the list's rule: the bytes after the 16-byte header.
inline uint32_t imageCrcOf(const std::vector<uint8_t>& file) {
    return crc32Of(file.data() + 16, file.size() - 16);
}

}  // namespace kaplor::test
