#include "persist/image_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "core/rom_image.h"
#include "disk/disk_system.h"
#include "persist/file_io.h"

namespace kaplor {

// No real image comes near this; a bigger file is not one we can run.
constexpr long long kMaxImageFile = 64ll << 20;

void parseImage(const std::string& path) {
    if (rom.imageSize != 0 && rom.path == path) return;
    std::vector<uint8_t> bytes;
    if (path.size() <= kMaxPathBytes) {
        if (FILE* f = openRegularFile(path)) {
            struct stat st {};
            if (fstat(fileno(f), &st) == 0 && st.st_size <= kMaxImageFile) {
                bytes.resize(static_cast<size_t>(st.st_size));
                if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
            }
            std::fclose(f);
        }
    }
    parseImageBytes(path, bytes.data(), bytes.size());
}

bool loadDiskBios(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readFileLimited(path, kDiskBiosSize, bytes)) bytes.clear();
    return setDiskBios(bytes.data(), bytes.size());
}

}  // namespace kaplor
