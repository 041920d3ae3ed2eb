// Reading a game image file into the machine's image description (core/rom_image.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaplor {

// The bytes of the game image at `path`: a plain file (at most 64 MB, regular files only), an
// image inside an archive ("games.zip#inner/name.nes", at most 16 MB), or an archive named alone,
// which stands for its first image in name order. Nothing is written to disk. False, with bytes
// empty and a sentence for the user in *why when asked, when it cannot be read.
bool readImageFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* why = nullptr);

// The image an archive named alone stands for: "games.zip#first.nes", the first image in name
// order, with the names of the others in *others when asked. Any other path comes back as it is;
// so does an archive that cannot be listed or holds no image (its reading then says why).
std::string resolveImagePath(const std::string& path, std::vector<std::string>* others = nullptr);

// Reads `path` (as readImageFile) and describes it in `rom`. The same path parsed last and still
// held is not read again. A file that cannot be read, is not a regular file or is larger than any
// image (64 MB) leaves `rom` describing no image (kind none) of that path, with the reason in
// *why when asked.
void parseImage(const std::string& path, std::string* why = nullptr);

// Reads the disk BIOS file (its first 8192 bytes) into the disk system; false, and no BIOS, when
// it is missing, unreadable or shorter.
bool loadDiskBios(const std::string& path);

}  // namespace kaplor
