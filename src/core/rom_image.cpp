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

std::string romBaseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

void freeImage() {
    rom.image.clear();
    rom.image.shrink_to_fit();
    rom.imageSize = 0;
}

void parseImageBytes(const std::string& path, const uint8_t* data, size_t size) {
    freeImage();
    rom.kind = kImageNone;
    rom.imageSize = 0;
    rom.path = path;
    if (path.size() > kMaxPathBytes) return;
    const uint8_t* header = data;
    const size_t got = size < 16 ? size : 16;
    auto takeRest = [&](size_t from) {
        rom.image.assign(data + from, data + size);
        rom.imageSize = static_cast<uint32_t>(size - from);
    };

    if (got == 16 && std::memcmp(header, "NES\x1A", 4) == 0) {
        rom.prgCount = header[4];
        rom.chrCount = header[5];
        rom.diskSides = 0;
        rom.mirroring = (header[6] & 1) ? 2 : 1;
        rom.hasBattery = (header[6] >> 1) & 1;
        rom.hasTrainer = (header[6] >> 2) & 1;
        rom.fourScreen = (header[6] >> 3) & 1;
        rom.mapper = (header[6] >> 4) | (header[7] & 0xF0) | ((header[7] & 0x0F) << 8);
        if (rom.mapper == 251) rom.chrCount = 256;
        if (rom.mapper > 258) rom.mapper = header[6] >> 4;
        rom.prgBytes = rom.prgCount * 16384;
        rom.chrBytes = rom.chrCount * 8192;
        takeRest(16);
        std::memset(rom.reserved, 0, sizeof rom.reserved);
        rom.crc = crc32Of(rom.image.data(), rom.imageSize);
        rom.kind = kImageCartridge;
    } else if (got == 16 && std::memcmp(header, "FDS\x1A", 4) == 0) {
        rom.diskSides = header[4];
        rom.mirroring = 1;
        rom.hasBattery = 0;
        rom.mapper = 20;
        rom.prgCount = rom.diskSides;
        rom.chrCount = 0;
        rom.hasTrainer = 0;
        rom.fourScreen = 0;
        rom.prgBytes = rom.chrBytes = 0;
        takeRest(16);
        std::memset(rom.reserved, 0, sizeof rom.reserved);
        rom.crc = crc32Of(rom.image.data(), rom.imageSize);
        rom.kind = kImageDisk;
    } else if (got >= 5 && std::memcmp(header, "NESM\x1A", 5) == 0 && size >= 128) {
        std::memcpy(rom.nsfHeader, header, 128);
        takeRest(128);
        rom.crc = 0;
        rom.kind = kImageNsf;
    }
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
