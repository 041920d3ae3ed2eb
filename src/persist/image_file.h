// Reading a game image file into the machine's image description (core/rom_image.h).
#pragma once

#include <string>

namespace kaplor {

// Reads `path` and describes it in `rom`. The same path parsed last and still held is not read
// again. A file that cannot be read, is not a regular file or is larger than any image (64 MB)
// leaves `rom` describing no image (kind none) of that path.
void parseImage(const std::string& path);

// Reads the disk BIOS file (its first 8192 bytes) into the disk system; false, and no BIOS, when
// it is missing, unreadable or shorter.
bool loadDiskBios(const std::string& path);

}  // namespace kaplor
