// The ROM list: walking the ROM folders for image files (names only), creating list entries and
// filling one entry at a time from its file and the database, and the texts of a list row.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "library/rom_database.h"

namespace kaplor {

// The list is a table the caller owns (the browser window's RomListTable); list rows refer to
// its entries by index.
// Appends an entry holding only FileName = path; returns its index.
int AddRomListEntry(std::vector<ROMDATABASE>& table, const std::string& path);

// Fills entry `index` of the table from its file: parse, database lookup, copy fields 0-27,
// free the image. A file that cannot be read gives Crc 0, RomType 0 and every other field 0 or
// empty. An index outside the table does nothing.
void FillRomListEntry(std::vector<ROMDATABASE>& table, int index);

// Adds an entry for every file under folder (depth first, in directory order) whose extension is
// NES, NEZ or FDS in any case; sub-folders whose name begins with '.' are not entered. onAdded
// (may be empty) gets the file's name and the new entry's index, so a window can add its row.
// Symbolic links are followed, but no folder is entered twice in one scan, so link cycles end.
// An unreadable folder adds nothing.
void ScanRomFolder(std::vector<ROMDATABASE>& table, const std::string& folder,
                   const std::function<void(const std::string& name, int index)>& onAdded);

// Empties the table and scans every folder of romDir in order.
void ScanRomFolders(std::vector<ROMDATABASE>& table, const std::string& romDir,
                    const std::function<void(const std::string& name, int index)>& onAdded);

// The folders of a RomDir text: each '%' ends a folder, and so does the end of the text. Empty
// pieces are dropped.
std::vector<std::string> splitRomDir(const std::string& romDir);

// True for a name the scan lists: its extension (text after the last '.', or the whole name
// without a '.'; none when it ends with '.') is NES, NEZ or FDS, ignoring case.
bool isRomFileName(const std::string& name);

// The part of a path after its last '/'.
std::string romFileNameOf(const std::string& path);

// The eleven column texts of a list row, raw bytes: file name, mapper, English, Chinese and
// Japanese names, Japanese name in Big5, company, kind code, version, year, price.
std::array<std::string, 11> romRowTexts(const ROMDATABASE& entry);

} // namespace kaplor
