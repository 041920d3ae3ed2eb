#include "settings/doderid.h"

#include <sys/stat.h>

namespace kaplor {

std::string DODERID::saveStateFileName(int32_t slot) const {
    if (slot == 0) return rtsDir + romBaseName + ".rts";
    return rtsDir + romBaseName + ".rt" + std::to_string(slot);
}

static bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string DODERID::freeScreenshotFileName() const {
    const std::string stem = picDir + romBaseName;
    std::string name = stem + ".png";
    for (uint32_t n = 1; fileExists(name) && n != 0; ++n) name = stem + "_" + std::to_string(n) + ".png";
    return name;
}

}  // namespace kaplor
