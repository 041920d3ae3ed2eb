// The ROM list: folder scan (names only), entry creation and filling, and the row texts.
#include "library/rom_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <utility>

#include "core/rom_image.h"
#include "library/archive_image.h"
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

// Adds the images of one archive, from the cache when its stamp is there.
void scanArchive(std::vector<ROMDATABASE>& table, const std::string& archive, const ScanHooks& hooks,
                 const std::function<void(const std::string&, int)>& onAdded) {
    std::vector<std::string> images;
    FileStamp stamp;
    const bool stamped = hooks.cache && fileStampOf(archive, stamp);
    if (!stamped || !hooks.cache->findArchive(archive, stamp, images)) {
        std::string why;
        if (hooks.cache) hooks.cache->countArchiveListed();
        if (!listArchiveImages(archive, images, why)) {
            if (hooks.onRefused) hooks.onRefused(archive, why);
            return;
        }
        if (stamped) hooks.cache->putArchive(archive, stamp, images);
    }
    for (const std::string& name : images) {
        const std::string path = archiveEntryPath(archive, name);
        const int index = AddRomListEntry(table, path);
        if (onAdded) onAdded(romFileNameOf(path), index);
    }
}

bool cancelled(const ScanHooks& hooks) {
    return hooks.cancel && hooks.cancel->load(std::memory_order_relaxed);
}

void scanFolder(std::vector<ROMDATABASE>& table, const std::string& folder, std::set<DirId>& entered,
                const ScanHooks& hooks, const std::function<void(const std::string&, int)>& onAdded) {
    if (folder.size() > kMaxPathBytes || cancelled(hooks)) return;
    // Symbolic links are followed, so the same folder can be reached again (a link to a folder
    // above it makes a cycle); each folder is entered once per scan.
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (!entered.insert({st.st_dev, st.st_ino}).second) return;
    if (hooks.onFolder) hooks.onFolder(folder);
    std::vector<DirEntry> names;
    if (!listFolder(folder, names)) return;
    for (const DirEntry& e : names) {
        if (cancelled(hooks)) return;
        if (e.isFolder) {
            if (e.name[0] != '.') scanFolder(table, folder + e.name + '/', entered, hooks, onAdded);
        } else if (isRomFileName(e.name)) {
            const int index = AddRomListEntry(table, folder + e.name);
            if (onAdded) onAdded(e.name, index);
        } else if (isArchiveFileName(e.name)) {
            scanArchive(table, folder + e.name, hooks, onAdded);
        }
    }
}

// What the file says of itself, read without the shared parsed image.
ImageFacts readFacts(const std::string& path) {
    ImageFacts facts;
    std::vector<uint8_t> bytes;
    if (!readImageFile(path, bytes)) return facts;
    RomImage image;
    describeImageBytes(image, path, bytes.data(), bytes.size());
    if (image.kind == kImageNone) return facts;
    facts.kind = image.kind;
    facts.crc = image.crc;
    // A tune's header has no board fields: they stay 0.
    if (image.kind != kImageNsf) {
        facts.mapper = image.mapper;
        facts.mirror = image.mirroring;
        facts.prgCount = image.prgCount;
        facts.chrCount = image.chrCount;
        facts.battery = image.hasBattery;
        facts.trainer = image.hasTrainer;
        facts.fourScreen = image.fourScreen;
    }
    return facts;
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

ROMDATABASE filledRomListEntry(const std::string& path, FillCache* cache) {
    ROMDATABASE filled;
    filled.FileName = path;
    ImageFacts f;
    // The stamp is taken before the file is read: a file changed in between gets a new stamp
    // that the next scan sees.
    FileStamp stamp;
    const bool stamped = cache && fileStampOf(path, stamp);
    if (!stamped || !cache->findImage(path, stamp, f)) {
        f = readFacts(path);
        if (cache) cache->countImageRead();
        if (stamped) cache->putImage(path, stamp, f);
    }
    if (f.kind == kImageNone) return filled;
    filled.Crc = f.crc;
    filled.Mapper = f.mapper;
    filled.Mirror = f.mirror;
    filled.PRGnum = f.prgCount;
    filled.CHRnum = f.chrCount;
    filled.IsSave = f.battery;
    filled.Trainer = f.trainer;
    filled.IsFour = f.fourScreen;
    filled.RomType = f.kind;
    // The database's record corrects the header and names the game, as when the game loads.
    if (const ROMDATABASE* hit = findRomDatabaseRecord(f.crc)) {
        filled.Mapper = hit->Mapper;
        filled.Mirror = hit->Mirror;
        filled.PRGnum = hit->PRGnum;
        filled.CHRnum = hit->CHRnum;
        filled.IsSave = hit->IsSave;
        filled.Trainer = hit->Trainer;
        filled.IsFour = hit->IsFour;
        std::memcpy(filled.Reserved, hit->Reserved, sizeof filled.Reserved);
        static_cast<RomCatalogue&>(filled) = *hit;
        filled.RomType = hit->RomType;
    }
    // Mapper 16 boards keep their EEPROM as a battery file, whatever the header says.
    if (filled.Mapper == 16) filled.IsSave = 1;
    return filled;
}

void FillRomListEntry(std::vector<ROMDATABASE>& table, int index, FillCache* cache) {
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return;
    ROMDATABASE& entry = table[static_cast<size_t>(index)];
    entry = filledRomListEntry(entry.FileName, cache);
}

void ScanRomFolder(std::vector<ROMDATABASE>& table, const std::string& folder,
                   const std::function<void(const std::string&, int)>& onAdded, const ScanHooks& hooks) {
    if (folder.empty()) return;
    std::set<DirId> entered;
    scanFolder(table, folder.back() == '/' ? folder : folder + '/', entered, hooks, onAdded);
}

void ScanRomFolders(std::vector<ROMDATABASE>& table, const std::string& romDir,
                    const std::function<void(const std::string&, int)>& onAdded, const ScanHooks& hooks) {
    table.clear();
    for (const std::string& folder : splitRomDir(romDir))
        ScanRomFolder(table, folder, onAdded, hooks);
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
    // "folder/games.zip#inner/name.nes" shows as "games.zip › inner/name.nes"; the '#' taken is
    // the first after a name ending in .zip or .7z, as romBaseNameOf takes it.
    for (size_t hash = path.find('#'); hash != std::string::npos; hash = path.find('#', hash + 1)) {
        const std::string left = path.substr(0, hash);
        if (!isArchiveFileName(left)) continue;
        const size_t slash = left.rfind('/');
        return (slash == std::string::npos ? left : left.substr(slash + 1)) + " \xE2\x80\xBA " + path.substr(hash + 1);
    }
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
