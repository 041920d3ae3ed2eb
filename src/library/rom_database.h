// The ROM database ("Game.DB") and the ROM list cache ("Game.LST"): one record type, two ciphered
// and checksummed text files, the database table sorted by CRC and the lookup that completes the
// image parsed last.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/rom_image.h"

namespace kaplor {

// One database record or ROM list entry. Texts are raw bytes (Shift-JIS titles, Big5 in
// JpnChiName); nothing converts them. A text can hold neither '%' nor CR, LF or NUL.
struct ROMDATABASE : RomCatalogue {
    uint32_t Crc = 0; // CRC-32 of the image after its 16-byte header; the lookup key
    int32_t Mapper = 0;
    int32_t Mirror = 0; // 1 horizontal, 2 vertical
    int32_t PRGnum = 0; // 16 KB units (disk images: side count)
    int32_t CHRnum = 0; // 8 KB units; 0 means CHR RAM
    int32_t IsSave = 0;
    int32_t Trainer = 0;
    int32_t IsFour = 0;
    int32_t Reserved[8] = {};
    // EngName, ChiName, JpnName, Spare, JpnChiName, ComName, Version, Type, Year, Price and
    // Append come from RomCatalogue (core/rom_image.h), which the parsed image carries too.
    int32_t RomType = 0;  // ImageKind: 1 cartridge, 2 disk, 3 NSF, 0 unreadable
    std::string FileName; // full path; list entries only

    bool operator==(const ROMDATABASE&) const = default;
};

// The database, ascending by unsigned Crc (records with one Crc keep their file order). The ROM
// list is a table of the same records that its owner (the browser window) holds.
extern std::vector<ROMDATABASE> RomDatabaseTable;

// The two file layouts: 28 fields a line (database) or 29 with FileName second (list).
enum class RomFileLayout { Database, List };

// Three 8-byte DES keys (encrypt-decrypt-encrypt) and the initial vector of one file kind.
struct RomFileKeySet {
    uint8_t key[24];
    uint8_t iv[8];
};
extern const RomFileKeySet DatabaseKeySet;
extern const RomFileKeySet ListKeySet;
const RomFileKeySet& keySetOf(RomFileLayout layout);

// Reads the database at path (28 fields a line) into RomDatabaseTable and sorts it. Returns false
// when the file is missing or fails its checksum; the table is then empty.
bool LoadRomDatabase(const std::string& path);
// Reads the list cache at path (29 fields a line) into `table` in file order.
bool LoadRomList(std::vector<ROMDATABASE>& table, const std::string& path);
// Writes `table` to path. A good list file is only ever replaced by a complete new one.
// Returns false when nothing was written.
bool SaveRomList(const std::vector<ROMDATABASE>& table, const std::string& path);

// Looks up rom.crc: a hit overrides the header values and fills the catalogue fields, a miss
// clears the catalogue; then the fixed corrections run (mapper 16 EEPROM, the $AAF49344 byte).
void ApplyRomDatabase();

// The first record with this Crc, or nullptr.
const ROMDATABASE* findRomDatabaseRecord(uint32_t crc);

// The container: plain text + its CRC-32 (little-endian), the whole enciphered with triple DES in
// 64-bit cipher feedback. decipherRomFile returns false when the checksum fails (or the file is
// shorter than 4 bytes).
std::vector<uint8_t> encipherRomFile(std::string_view text, const RomFileKeySet& keys);
bool decipherRomFile(const std::vector<uint8_t>& file, const RomFileKeySet& keys, std::string& text);

// The line syntax: parses a deciphered text into records (bad lines are skipped) and formats one
// record as a line ending in CR LF.
std::vector<ROMDATABASE> parseRomFileText(std::string_view text, RomFileLayout layout);
std::string formatRomRecord(const ROMDATABASE& record, RomFileLayout layout);

// True when a text can stand in a file (no '%', CR, LF or NUL), and when a whole record can
// (every text can and its line stays within 1023 bytes).
bool isRomFileText(std::string_view text);
bool recordFitsRomFile(const ROMDATABASE& record, RomFileLayout layout);

// Reads and deciphers a whole file; false when it cannot be read, is larger than any list or
// database (kMaxRomFileBytes) or fails its checksum.
constexpr size_t kMaxRomFileBytes = 256u << 20;
bool readRomFileText(const std::string& path, RomFileLayout layout, std::string& text);

// Code tables, indexed by code; index 0 is unused. Entries are raw bytes (six company names are
// Big5 byte strings).
extern const std::array<std::string_view, 97> CompanyNames;
extern const std::array<std::string_view, 13> TypeCodes;
extern const std::array<std::string_view, 13> TypeNames;
extern const std::array<std::string_view, 5> VersionNames;

// The table entry of a code, or "未設定" for a code outside the table (0 included).
std::string companyNameText(int code);
std::string typeCodeText(int code);
std::string typeNameText(int code);
std::string versionNameText(int code);

} // namespace kaplor
