#include "persist/image_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "core/rom_image.h"
#include "disk/disk_system.h"
#include "library/archive_image.h"
#include "persist/file_io.h"

namespace kaplor {

// No real image comes near this; a bigger file is not one we can run.
constexpr long long kMaxImageFile = 64ll << 20;

namespace {

bool isBareArchive(const std::string& path) {
    struct stat st {};
    return isArchiveFileName(path) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string resolveImagePath(const std::string& path, std::vector<std::string>* others) {
    if (others) others->clear();
    if (path.size() > kMaxPathBytes || !isBareArchive(path)) return path;
    std::vector<std::string> images;
    std::string why;
    if (!listArchiveImages(path, images, why) || images.empty()) return path;
    if (others) others->assign(images.begin() + 1, images.end());
    return archiveEntryPath(path, images.front());
}

bool readImageFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* why) {
    bytes.clear();
    std::string reason;
    bool ok = false;
    std::string archive, entry;
    if (path.size() > kMaxPathBytes) {
        reason = "the path is too long";
    } else if (splitArchivePath(path, archive, entry)) {
        ok = readArchiveEntry(archive, entry, bytes, reason);
    } else if (isBareArchive(path)) {
        std::vector<std::string> images;
        if (!listArchiveImages(path, images, reason))
            ok = false;
        else if (images.empty())
            reason = archive_text::kNoImage;
        else
            ok = readArchiveEntry(path, images.front(), bytes, reason);
    } else if (FILE* f = openRegularFile(path, &reason)) {
        struct stat st {};
        if (fstat(fileno(f), &st) == 0 && st.st_size <= kMaxImageFile) {
            bytes.resize(static_cast<size_t>(st.st_size));
            ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
            if (!ok) reason = "the file cannot be read";
        } else {
            reason = "the file is larger than any game image (64 MB)";
        }
        std::fclose(f);
    }
    if (!ok) bytes.clear();
    if (why) *why = ok ? "" : reason;
    return ok;
}

void parseImage(const std::string& path, std::string* why) {
    if (rom.imageSize != 0 && rom.path == path) {
        if (why) why->clear();
        return;
    }
    std::vector<uint8_t> bytes;
    readImageFile(path, bytes, why);
    parseImageBytes(path, bytes.data(), bytes.size());
}

bool loadDiskBios(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readFileLimited(path, kDiskBiosSize, bytes)) bytes.clear();
    return setDiskBios(bytes.data(), bytes.size());
}

}  // namespace kaplor
