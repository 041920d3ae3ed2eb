// Image parsing and loading: iNES cartridge images, disk images with a 16-byte "FDS" header and
// NSF tunes. The parsed record describes the image parsed last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaplor {

class DODERID;

enum ImageKind : int32_t { kImageNone = 0, kImageCartridge = 1, kImageDisk = 2, kImageNsf = 3 };

struct RomImage {
    int32_t kind = kImageNone;
    std::string path;            // the path of the image held in `image`
    std::vector<uint8_t> image;  // the file's bytes after its header
    uint32_t imageSize = 0;      // byte count of `image`; 0 when nothing is held
    int32_t mapper = 0;
    int32_t mirroring = 0;  // 1 horizontal, 2 vertical
    int32_t prgCount = 0;   // 16 KB units (disk images: side count)
    int32_t chrCount = 0;   // 8 KB units; 0 means CHR RAM
    int32_t prgBytes = 0;
    int32_t chrBytes = 0;
    int32_t hasBattery = 0;
    int32_t hasTrainer = 0;
    int32_t fourScreen = 0;
    uint32_t crc = 0;
    int32_t reserved[8] = {};
    int32_t diskSides = 0;
    uint8_t nsfHeader[128] = {};
    // The catalogue entry; only the ROM database lookup fills these (raw bytes, no conversion).
    std::string EngName;
    std::string ChiName;
    std::string JpnName;
    int32_t Spare = 0;
    std::string JpnChiName;
    int32_t ComName = 0;
    int32_t Version = 0;
    int32_t Type = 0;
    std::string Year;
    std::string Price;
    std::string Append;
};
extern RomImage rom;

// Longest accepted path, in bytes; longer paths are refused as unreadable.
constexpr size_t kMaxPathBytes = 4095;

void parseImage(const std::string& path);
void freeImage();
bool loadRom(DODERID& emulator, const std::string& path);
// Writes the battery file and frees the machine. False when the battery file could not be
// written (the reason, with the file name, in *batteryWhy when asked); the machine is freed anyway.
bool unloadRom(DODERID& emulator, std::string* batteryWhy = nullptr);

// The reason the last loadRom failed, for messages ("" after a success).
const std::string& lastLoadError();
// Why `path` cannot be run, as a sentence for the user: "no such file", "this is a folder, not a
// game image", "not a game image", "mapper 100 is not supported", "the file is shorter than its
// header says (the CHR ROM is cut off)", "disk images need the disk BIOS (disksys.rom)", or the system's reason it cannot
// be read; "" for a cartridge or disk image that loads and for an NSF tune. *kind, when asked,
// receives the kind of image the file is. The description of the image parsed before (`rom`) is
// left as it was, so a running game may ask while it is paused.
std::string gameImageProblem(const std::string& path, int32_t* kind = nullptr);

// CRC-32 (zlib) of a byte range.
uint32_t crc32Of(const uint8_t* data, size_t size);

// The file name part of a path without its last extension.
std::string romBaseNameOf(const std::string& path);

}  // namespace kaplor
