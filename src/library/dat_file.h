// Game titles from a DAT file (Logiqx XML or ClrMamePro text), keyed by the CRC-32 of each ROM.
// DAT files of this console list the CRC of the image without its 16-byte header, which is the
// CRC the ROM database uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "library/rom_database.h"

namespace kaplor {

struct DatTitles {
    std::map<uint32_t, std::string> byCrc; // the first game that lists a CRC names it
    std::string error;                     // why reading failed, for messages
};

// Reads a DAT file; the format is told by its first non-blank byte ('<' for XML). Titles are the
// game's description, or its name when it has none. Returns false (with `error`) when the file
// cannot be read or is not well formed.
bool readDatTitles(const std::string& path, DatTitles& out);
bool parseDatText(const std::string& text, DatTitles& out);

// What an import did, for the report shown after it.
struct DatImportResult {
    size_t images = 0;                   // cartridge and disk images read
    size_t matched = 0;                  // of them, images the DAT names
    size_t matchedWithoutHeader = 0;     // of the matched, those found by the CRC after the header
    size_t titledRecords = 0;            // records that took a DAT title (copies of an image share one)
    size_t added = 0;                    // records new to the database
    size_t renamed = 0;                  // records already there that took the DAT's title
    std::vector<std::string> unmatched;  // paths of the images the DAT does not name
    std::vector<std::string> skipped;    // "path: why" for files that are not cartridge or disk images
    bool cancelled = false;              // progress returned false; `database` holds what was done
};

// Builds or merges ROM database records from the game images at `imagePaths` (plain files or
// "archive.zip#entry.nes" paths). Each image is read and looked up in `dat` by the CRC-32 of the
// whole file, then by the CRC-32 of the file after its 16-byte header (DATs of this console list
// the latter, other tools the former). An image the DAT names gets the DAT's title as EngName:
// its record in `database` (keyed by the CRC after the header) is renamed, or a new record is
// added with the header's values. An image the DAT does not name gets a new record titled with
// its file's base name when `database` has none; an existing record is left alone. `database`
// ends sorted by Crc with one record per Crc, ready for formatRomRecord.
// `progress` (may be empty) is called before each image and once at the end with (done, total);
// returning false stops the import. Reads files only: it neither uses nor changes the loaded
// image or RomDatabaseTable, so it may run on a worker thread.
DatImportResult importDat(const DatTitles& dat, const std::vector<std::string>& imagePaths,
                          std::vector<ROMDATABASE>& database,
                          const std::function<bool(size_t done, size_t total)>& progress = {});

} // namespace kaplor
