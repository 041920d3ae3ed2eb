// Image parsing from bytes, loading into the machine's memory blocks, and freeing them.
#include "core/rom_image.h"

#include <zlib.h>

#include <cstring>

#include "boards/mapper.h"
#include "core/machine.h"

namespace kaplor {

RomImage rom;

namespace {

std::string loadError;

uint8_t* allocateZeroed(uint32_t size) {
    auto* p = new uint8_t[size];
    std::memset(p, 0, size);
    return p;
}

void freeBlock(uint8_t*& p) {
    delete[] p;
    p = nullptr;
}

void freeBlocks() {
    if (mem.prgRomOwned) delete[] mem.prgRom;
    mem.prgRom = nullptr;
    mem.prgSize = 0;
    mem.prgRomOwned = false;
    freeBlock(mem.cpu);
    mem.cpuSize = 0;
    freeBlock(mem.ppu);
    freeBlock(mem.spriteRam);
    freeBlock(mem.chrRom);
    mem.chrSize = 0;
    freeBlock(mem.diskWriteMap);
    mem.diskWriteMapSize = 0;
    freeBlock(mem.frameBuffer);
}

void allocateCommonBlocks(uint32_t cpuSize) {
    freeBlocks();
    mem.cpu = allocateZeroed(cpuSize);
    mem.cpuSize = cpuSize;
    mem.ppu = allocateZeroed(kPpuMemorySize);
    mem.spriteRam = allocateZeroed(kSpriteRamSize);
    mem.frameBuffer = allocateZeroed(kFrameBufferSize);
}

bool fail(const std::string& reason) {
    loadError = reason;
    freeImage();
    return false;
}

}  // namespace

// Why the image parsed last (with the database applied) cannot be loaded as a game, as a
// sentence for the user; "" when it can. An NSF tune is not refused here.
std::string imageRefusal() {
    if (rom.kind == kImageCartridge) {
        if (!isMapperSupported()) return "mapper " + std::to_string(rom.mapper) + " is not supported";
        if (rom.prgCount <= 0) return "not a game image (its header names no program ROM)";
        // Which part is cut off helps whoever repairs the file.
        const uint64_t trainer = rom.hasTrainer ? 512 : 0;
        const uint64_t prgEnd = trainer + static_cast<uint32_t>(rom.prgBytes);
        const char* cut = trainer > rom.imageSize                                           ? "the trainer"
                          : prgEnd > rom.imageSize                                          ? "the PRG ROM"
                          : prgEnd + static_cast<uint32_t>(rom.chrBytes) > rom.imageSize ? "the CHR ROM"
                                                                                            : nullptr;
        if (cut) return std::string("the file is shorter than its header says (") + cut + " is cut off)";
        return "";
    }
    if (rom.kind == kImageDisk) {
        if (!isMapperSupported()) return "disk images need the disk BIOS (disksys.rom)";
        if (rom.imageSize == 0) return "the disk image is empty";
        return "";
    }
    if (rom.kind == kImageNsf) return "";
    return rom.path.size() > kMaxPathBytes ? "the path is too long" : "not a game image";
}

const std::string& lastLoadError() { return loadError; }

uint32_t crc32Of(const uint8_t* data, size_t size) {
    uLong c = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const uInt chunk = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
        c = crc32(c, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(c);
}

namespace {

// True when the '#' at `hash` follows a name ending in ".zip" or ".7z" (any case).
bool followsArchiveName(const std::string& path, size_t hash) {
    for (const char* suffix : {".zip", ".7z"}) {
        const size_t n = std::strlen(suffix);
        if (hash < n) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i) {
            char c = path[hash - n + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == suffix[i];
        }
        if (same) return true;
    }
    return false;
}

}  // namespace

std::string romBaseNameOf(const std::string& path) {
    // An image inside an archive ("folder/games.zip#inner/name.nes") is named after itself, not
    // after the archive; a '#' elsewhere is part of a name.
    size_t start = 0;
    for (size_t hash = path.find('#'); hash != std::string::npos; hash = path.find('#', hash + 1)) {
        if (followsArchiveName(path, hash)) {
            start = hash + 1;
            break;
        }
    }
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash + 1 > start) start = slash + 1;
    std::string name = path.substr(start);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

void freeImage() {
    rom.image.clear();
    rom.image.shrink_to_fit();
    rom.imageSize = 0;
}

void describeImageBytes(RomImage& out, const std::string& path, const uint8_t* data, size_t size) {
    out.image.clear();
    out.image.shrink_to_fit();
    out.kind = kImageNone;
    out.imageSize = 0;
    out.path = path;
    if (path.size() > kMaxPathBytes) return;
    const uint8_t* header = data;
    const size_t got = size < 16 ? size : 16;
    auto takeRest = [&](size_t from) {
        out.image.assign(data + from, data + size);
        out.imageSize = static_cast<uint32_t>(size - from);
    };

    if (got == 16 && std::memcmp(header, "NES\x1A", 4) == 0) {
        out.prgCount = header[4];
        out.chrCount = header[5];
        out.diskSides = 0;
        out.mirroring = (header[6] & 1) ? 2 : 1;
        out.hasBattery = (header[6] >> 1) & 1;
        out.hasTrainer = (header[6] >> 2) & 1;
        out.fourScreen = (header[6] >> 3) & 1;
        out.mapper = (header[6] >> 4) | (header[7] & 0xF0) | ((header[7] & 0x0F) << 8);
        if (out.mapper == 251) out.chrCount = 256;
        if (out.mapper > 258) out.mapper = header[6] >> 4;
        out.prgBytes = out.prgCount * 16384;
        out.chrBytes = out.chrCount * 8192;
        takeRest(16);
        std::memset(out.reserved, 0, sizeof out.reserved);
        out.crc = crc32Of(out.image.data(), out.imageSize);
        out.kind = kImageCartridge;
    } else if (got == 16 && std::memcmp(header, "FDS\x1A", 4) == 0) {
        out.diskSides = header[4];
        out.mirroring = 1;
        out.hasBattery = 0;
        out.mapper = 20;
        out.prgCount = out.diskSides;
        out.chrCount = 0;
        out.hasTrainer = 0;
        out.fourScreen = 0;
        out.prgBytes = out.chrBytes = 0;
        takeRest(16);
        std::memset(out.reserved, 0, sizeof out.reserved);
        out.crc = crc32Of(out.image.data(), out.imageSize);
        out.kind = kImageDisk;
    } else if (got >= 5 && std::memcmp(header, "NESM\x1A", 5) == 0 && size >= 128) {
        std::memcpy(out.nsfHeader, header, 128);
        takeRest(128);
        out.crc = 0;
        out.kind = kImageNsf;
    }
}

void parseImageBytes(const std::string& path, const uint8_t* data, size_t size) {
    describeImageBytes(rom, path, data, size);
}

bool loadParsedImage() {
    loadError.clear();
    if (const std::string why = imageRefusal(); !why.empty()) return fail(why);
    if (rom.kind == kImageCartridge) {
        const uint32_t pos = rom.hasTrainer ? 512 : 0;
        allocateCommonBlocks(0x8000);
        if (rom.hasTrainer) std::memcpy(mem.cpu + 0x7000, rom.image.data(), 512);
        mem.prgSize = static_cast<uint32_t>(rom.prgBytes);
        mem.prgRom = new uint8_t[mem.prgSize];
        mem.prgRomOwned = true;
        std::memcpy(mem.prgRom, rom.image.data() + pos, mem.prgSize);
        if (rom.chrCount != 0) {
            mem.chrSize = static_cast<uint32_t>(rom.chrBytes);
            mem.chrRom = new uint8_t[mem.chrSize];
            std::memcpy(mem.chrRom, rom.image.data() + pos + mem.prgSize, mem.chrSize);
        }
        return true;
    }
    if (rom.kind == kImageDisk) {
        allocateCommonBlocks(0x10000);
        mem.prgRom = mem.cpu + 0x8000;
        mem.prgSize = 0x8000;
        mem.prgRomOwned = false;
        mem.chrRom = new uint8_t[rom.imageSize];
        mem.chrSize = rom.imageSize;
        std::memcpy(mem.chrRom, rom.image.data(), rom.imageSize);
        mem.diskWriteMap = allocateZeroed(rom.imageSize);
        mem.diskWriteMapSize = rom.imageSize;
        return true;
    }
    return fail("an NSF tune is played, not loaded as a game");
}

void freeMachine() {
    freeImage();
    freeBlocks();
}

}  // namespace kaplor
