#include "library/rom_list.h"

namespace kaplor {

int AddRomListEntry(const std::string& path) {
    ROMDATABASE entry;
    entry.FileName = path;
    RomListTable.push_back(std::move(entry));
    return static_cast<int>(RomListTable.size()) - 1;
}

void FillRomListEntry(int) {}
void ScanRomFolder(const std::string&, const std::function<void(const std::string&, int)>&) {}
void ScanRomFolders(const std::string&, const std::function<void(const std::string&, int)>&) {}
std::vector<std::string> splitRomDir(const std::string&) { return {}; }
bool isRomFileName(const std::string&) { return false; }
std::string romFileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
std::array<std::string, 11> romRowTexts(const ROMDATABASE&) { return {}; }

}  // namespace kaplor
