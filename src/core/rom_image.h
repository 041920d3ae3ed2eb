// Image parsing and loading: iNES cartridge images, disk images with a 16-byte "FDS" header and
// NSF tunes. The parsed record describes the image parsed last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaplor {

enum ImageKind : int32_t { kImageNone = 0, kImageCartridge = 1, kImageDisk = 2, kImageNsf = 3 };

// What the ROM database says about an image: its names, maker, version, type, year, price and
// notes (raw bytes, no conversion). The database records and the parsed image both carry it.
struct RomCatalogue {
    std::string EngName;
    std::string ChiName;
    std::string JpnName;
    int32_t Spare = 0;
    std::string JpnChiName;
    int32_t ComName = 0;  // 1..96 into CompanyNames
    int32_t Version = 0;  // 1..4 into VersionNames
    int32_t Type = 0;     // 1..12 into TypeCodes / TypeNames
    std::string Year;
    std::string Price;
    std::string Append;

    bool operator==(const RomCatalogue&) const = default;
};

// The image parsed last; its catalogue entry (RomCatalogue) is filled only by the ROM database
// lookup.
struct RomImage : RomCatalogue {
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
};
extern RomImage rom;

// Longest accepted path, in bytes; longer paths are refused as unreadable.
constexpr size_t kMaxPathBytes = 4095;

// Describes the image file `path` whose whole content is `data` in `rom` (kind none when it is
// none of the three kinds, or the path is longer than kMaxPathBytes).
void parseImageBytes(const std::string& path, const uint8_t* data, size_t size);
// The same description in `out`, touching nothing else, so that a thread of its own (the ROM
// list's filling) may describe images while a game runs.
void describeImageBytes(RomImage& out, const std::string& path, const uint8_t* data, size_t size);
// Drops the image bytes held in `rom` (the description stays).
void freeImage();
// Why the image parsed last (with its catalogue fix-ups applied) cannot be loaded as a game, as a
// sentence for the user; "" when it can. An NSF tune is not refused here.
std::string imageRefusal();
// Allocates the machine's memory blocks for the image parsed last and copies its ROM into them.
// False, with the reason in lastLoadError(), for an image that cannot run (the image bytes are
// dropped then).
bool loadParsedImage();
// Frees the machine's memory blocks and the image bytes.
void freeMachine();

// The reason the last load failed, for messages ("" after a success).
const std::string& lastLoadError();

// CRC-32 (zlib) of a byte range.
uint32_t crc32Of(const uint8_t* data, size_t size);

// The file name part of a path without its last extension. For an image inside an archive
// ("folder/games.zip#inner/name.nes") that is the image's own name ("name").
std::string romBaseNameOf(const std::string& path);

}  // namespace kaplor
