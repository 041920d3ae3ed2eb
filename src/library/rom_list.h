// The ROM list: walking the ROM folders for image files (names only), creating list entries and
// filling one entry at a time from its file and the database, and the texts of a list row.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "library/fill_cache.h"
#include "library/rom_database.h"

namespace kaplor {

// The list is a table the caller owns (the browser window's RomListTable); list rows refer to
// its entries by index.
// Appends an entry holding only FileName = path; returns its index.
int AddRomListEntry(std::vector<ROMDATABASE>& table, const std::string& path);

// The list entry of the image at `path` (a plain file or "games.zip#name.nes"): its header's
// values and CRC, completed by the ROM database's record for that CRC (fields 0-27). A file that
// cannot be read gives Crc 0, RomType 0 and every other field 0 or empty. It reads the file and
// looks the database up (read-only), and touches nothing else - neither the parsed image `rom`
// nor the running game - so a worker thread may fill while the window and a game run, as long as
// the database is not being reloaded meanwhile. With a cache, a file whose size and modification
// time are cached is not read at all, and a file that is read is put in it.
ROMDATABASE filledRomListEntry(const std::string& path, FillCache* cache = nullptr);

// Fills entry `index` of the table from its file (filledRomListEntry). An index outside the
// table does nothing.
void FillRomListEntry(std::vector<ROMDATABASE>& table, int index, FillCache* cache = nullptr);

// What a scan may be given besides its folder; each part may be left empty.
struct ScanHooks {
    FillCache* cache = nullptr;                 // archives whose stamp is cached are not opened
    const std::atomic<bool>* cancel = nullptr;  // the scan ends early when it becomes true
    std::function<void(const std::string& folder)> onFolder;  // each folder as it is entered
    // Archives that cannot be listed: the archive's path and the sentence why (archive_image.h).
    std::function<void(const std::string& archive, const std::string& why)> onRefused;
};

// Adds an entry for every file under folder (depth first, in directory order) whose extension is
// NES, NEZ or FDS in any case, and for every such image inside a .zip or .7z file there (in name
// order, FileName "folder/games.zip#inner/name.nes"); sub-folders whose name begins with '.' are
// not entered. onAdded (may be empty) gets the row's file name (romFileNameOf) and the new entry's
// index, so a window can add its row. Symbolic links are followed, but no folder is entered twice
// in one scan, so link cycles end. An unreadable folder adds nothing. It touches only `table`
// and the cache, so it may run on a worker thread with a table of its own.
void ScanRomFolder(std::vector<ROMDATABASE>& table, const std::string& folder,
                   const std::function<void(const std::string& name, int index)>& onAdded,
                   const ScanHooks& hooks = {});

// Empties the table and scans every folder of romDir in order.
void ScanRomFolders(std::vector<ROMDATABASE>& table, const std::string& romDir,
                    const std::function<void(const std::string& name, int index)>& onAdded,
                    const ScanHooks& hooks = {});

// The folders of a RomDir text: each '%' ends a folder, and so does the end of the text. Empty
// pieces are dropped.
std::vector<std::string> splitRomDir(const std::string& romDir);

// True for a name the scan lists: its extension (text after the last '.', or the whole name
// without a '.'; none when it ends with '.') is NES, NEZ or FDS, ignoring case.
bool isRomFileName(const std::string& name);

// The part of a path after its last '/'; for an image inside an archive the archive's name and
// the entry's, "games.zip › inner/name.nes" (U+203A in UTF-8), as the list shows it.
std::string romFileNameOf(const std::string& path);

// The eleven column texts of a list row, raw bytes: file name, mapper, English, Chinese and
// Japanese names, Japanese name in Big5, company, kind code, version, year, price.
std::array<std::string, 11> romRowTexts(const ROMDATABASE& entry);

} // namespace kaplor
