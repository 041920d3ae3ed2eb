// The ROM list: folder scan (names only), entry creation and filling, and the row texts.
#include "library/rom_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <utility>

#include "core/rom_image.h"
#include "persist/image_file.h"

namespace kaplor {

namespace {

using DirId = std::pair<dev_t, ino_t>;

struct DirEntry {
    std::string name;
    bool isFolder;
};

// Reads a folder's names in the order the file system returns them. Only one folder is open at
// a time, however deep the scan goes.
bool listFolder(const std::string& folder, std::vector<DirEntry>& out) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (const dirent* e = readdir(dir)) {
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            // A link to a folder is a folder; a broken link is just a name.
            struct stat st {};
            isFolder = stat((folder + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        out.push_back({e->d_name, isFolder});
    }
    closedir(dir);
    return true;
}

void scanFolder(std::vector<ROMDATABASE>& table, const std::string& folder, std::set<DirId>& entered,
                const std::function<void(const std::string&, int)>& onAdded) {
    if (folder.size() > kMaxPathBytes) return;
    // Symbolic links are followed, so the same folder can be reached again (a link to a folder
    // above it makes a cycle); each folder is entered once per scan.
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (!entered.insert({st.st_dev, st.st_ino}).second) return;
    std::vector<DirEntry> names;
    if (!listFolder(folder, names)) return;
    for (const DirEntry& e : names) {
        if (e.isFolder) {
            if (e.name[0] != '.') scanFolder(table, folder + e.name + '/', entered, onAdded);
        } else if (isRomFileName(e.name)) {
            const int index = AddRomListEntry(table, folder + e.name);
            if (onAdded) onAdded(e.name, index);
        }
    }
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

int AddRomListEntry(std::vector<ROMDATABASE>& table, const std::string& path) {
    ROMDATABASE entry;
    entry.FileName = path;
    table.push_back(std::move(entry));
    return static_cast<int>(table.size()) - 1;
}

void FillRomListEntry(std::vector<ROMDATABASE>& table, int index) {
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return;
    ROMDATABASE& entry = table[static_cast<size_t>(index)];
    parseImage(entry.FileName);
    ROMDATABASE filled;
    filled.FileName = entry.FileName;
    if (rom.kind != kImageNone) {
        if (rom.kind == kImageNsf) {
            // A tune's header has no board fields; the parser leaves those of the image parsed
            // before it, which say nothing about this file.
            rom.mapper = rom.mirroring = rom.prgCount = rom.chrCount = 0;
            rom.prgBytes = rom.chrBytes = 0;
            rom.hasBattery = rom.hasTrainer = rom.fourScreen = 0;
            std::memset(rom.reserved, 0, sizeof rom.reserved);
        }
        ApplyRomDatabase();
        filled.Crc = rom.crc;
        filled.Mapper = rom.mapper;
        filled.Mirror = rom.mirroring;
        filled.PRGnum = rom.prgCount;
        filled.CHRnum = rom.chrCount;
        filled.IsSave = rom.hasBattery;
        filled.Trainer = rom.hasTrainer;
        filled.IsFour = rom.fourScreen;
        std::memcpy(filled.Reserved, rom.reserved, sizeof filled.Reserved);
        static_cast<RomCatalogue&>(filled) = rom;
        filled.RomType = rom.kind;
    }
    entry = std::move(filled);
    freeImage();
}

void ScanRomFolder(std::vector<ROMDATABASE>& table, const std::string& folder, const std::function<void(const std::string&, int)>& onAdded) {
    if (folder.empty()) return;
    std::set<DirId> entered;
    scanFolder(table, folder.back() == '/' ? folder : folder + '/', entered, onAdded);
}

void ScanRomFolders(std::vector<ROMDATABASE>& table, const std::string& romDir, const std::function<void(const std::string&, int)>& onAdded) {
    table.clear();
    for (const std::string& folder : splitRomDir(romDir))
        ScanRomFolder(table, folder, onAdded);
}

std::vector<std::string> splitRomDir(const std::string& romDir) {
    std::vector<std::string> folders;
    size_t start = 0;
    while (start < romDir.size()) {
        size_t end = romDir.find('%', start);
        if (end == std::string::npos) end = romDir.size();
        if (end > start) folders.push_back(romDir.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

bool isRomFileName(const std::string& name) {
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
    if (ext.size() != 3) return false;
    const std::string up{upper(ext[0]), upper(ext[1]), upper(ext[2])};
    return up == "NES" || up == "NEZ" || up == "FDS";
}

std::string romFileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::array<std::string, 11> romRowTexts(const ROMDATABASE& e) {
    return {romFileNameOf(e.FileName),
            std::to_string(e.Mapper),
            e.EngName,
            e.ChiName,
            e.JpnName,
            e.JpnChiName,
            companyNameText(e.ComName),
            typeCodeText(e.Type),
            versionNameText(e.Version),
            e.Year,
            e.Price};
}

} // namespace kaplor
