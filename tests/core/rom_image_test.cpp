#include <gtest/gtest.h>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "persist/image_file.h"
#include "runner/image_probe.h"
#include "settings/doderid.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

std::vector<uint8_t> header(uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7) {
    return {'N', 'E', 'S', 0x1A, b4, b5, b6, b7, 0, 0, 0, 0, 0, 0, 0, 0};
}

void parseFresh(const std::string& path) {
    freeImage();
    rom.path.clear();
    parseImage(path);
}

}  // namespace

TEST(RomImage, MapperNumberFromHeaderBytes) {
    struct Case {
        uint8_t b6, b7;
        int mapper;
        int mirroring;
        int chrCount;
    } cases[] = {
        {0x41, 0x00, 4, 2, 1},    // low nibble from byte 6, vertical
        {0x10, 0x01, 257, 1, 1},  // byte 7's low nibble gives bits 8-11
        {0x40, 0x44, 4, 1, 1},    // 1092 is beyond 258: fall back to byte 6 alone
        {0xB0, 0xF0, 251, 1, 256},  // 251 always has 256 CHR banks
        {0x0E, 0x00, 0, 1, 1},
    };
    for (const Case& c : cases) {
        auto bytes = header(1, 1, c.b6, c.b7);
        bytes.resize(16 + 0x4000 + 0x2000, 0);
        parseFresh(writeTempFile("hdr.nes", bytes));
        SCOPED_TRACE(c.mapper);
        EXPECT_EQ(rom.kind, kImageCartridge);
        EXPECT_EQ(rom.mapper, c.mapper);
        EXPECT_EQ(rom.mirroring, c.mirroring);
        EXPECT_EQ(rom.chrCount, c.chrCount);
        EXPECT_EQ(rom.chrBytes, c.chrCount * 8192);
    }
}

TEST(RomImage, FlagsSizesAndCrc) {
    auto bytes = header(2, 3, 0x0E, 0x00);
    bytes.resize(16 + 10, 0);
    for (int i = 0; i < 10; ++i) bytes[16 + i] = static_cast<uint8_t>('0' + (i + 1) % 10);
    // "1234567890" has the well-known CRC-32 0x261DAEE5.
    parseFresh(writeTempFile("flags.nes", bytes));
    EXPECT_EQ(rom.hasBattery, 1);
    EXPECT_EQ(rom.hasTrainer, 1);
    EXPECT_EQ(rom.fourScreen, 1);
    EXPECT_EQ(rom.prgBytes, 2 * 16384);
    EXPECT_EQ(rom.imageSize, 10u);
    EXPECT_EQ(rom.crc, 0x261DAEE5u);
}

TEST(RomImage, DiskAndNsfHeaders) {
    parseFresh(writeTempFile("a.nes", buildImage({.mapper = 66, .prg16 = 2, .chr8 = 2})));
    EXPECT_EQ(rom.mapper, 66);

    std::vector<uint8_t> nsf(128 + 50, 0);
    std::memcpy(nsf.data(), "NESM\x1A", 5);
    nsf[6] = 7;
    parseImage(writeTempFile("t.nsf", nsf));
    EXPECT_EQ(rom.kind, kImageNsf);
    EXPECT_EQ(rom.imageSize, 50u);
    EXPECT_EQ(rom.nsfHeader[6], 7);
    EXPECT_EQ(rom.crc, 0u);
    EXPECT_EQ(rom.mapper, 66);  // kept from the previous parse
    EXPECT_EQ(rom.chrCount, 2);

    std::vector<uint8_t> fds(16 + 65500, 0xEE);
    std::memcpy(fds.data(), "FDS\x1A", 4);
    fds[4] = 1;
    parseImage(writeTempFile("d.fds", fds));
    EXPECT_EQ(rom.kind, kImageDisk);
    EXPECT_EQ(rom.mapper, 20);
    EXPECT_EQ(rom.diskSides, 1);
    EXPECT_EQ(rom.imageSize, 65500u);
    parseImage(writeTempFile("b.nes", buildImage({.mapper = 1})));
    EXPECT_EQ(rom.diskSides, 0);  // a cartridge has no disk sides, whatever was parsed before
    parseImage(writeTempFile("d.fds", fds));
    diskBiosLoaded = false;
    EXPECT_FALSE(isMapperSupported());
    diskBiosLoaded = true;
    EXPECT_TRUE(isMapperSupported());
    diskBiosLoaded = false;
}

TEST(RomImage, UnrecognisedShortAndMissingFiles) {
    const std::vector<std::vector<uint8_t>> junk = {{}, {'N', 'E', 'S'}, {'N', 'E', 'S', 0x1B, 1, 1, 0, 0}, {'N', 'E', 'S', 'M', 0x1A}};
    for (const auto& bytes : junk) {
        parseFresh(writeTempFile("junk.bin", bytes));
        EXPECT_EQ(rom.kind, kImageNone);
        DODERID emu;
        EXPECT_FALSE(loadRom(emu, rom.path));
    }
    parseFresh(tempDir() + "does-not-exist.nes");
    EXPECT_EQ(rom.kind, kImageNone);
    parseFresh(tempDir());  // a directory
    EXPECT_EQ(rom.kind, kImageNone);
}

TEST(RomImage, SecondParseOfSamePathKeepsHeldImage) {
    const std::string path = writeTempFile("same.nes", buildImage({.mapper = 3}));
    parseFresh(path);
    ASSERT_EQ(rom.mapper, 3);
    // Overwrite the file: a second parse of the same path must not read it again.
    writeTempFile("same.nes", buildImage({.mapper = 2}));
    parseImage(path);
    EXPECT_EQ(rom.mapper, 3);
    freeImage();
    parseImage(path);
    EXPECT_EQ(rom.mapper, 2);
}

TEST(RomImage, LoadChecksSizesAgainstFile) {
    // 16 KB + 8 KB with a trainer needs 512 + 16384 + 8192 bytes after the header.
    auto bytes = buildImage({.prg16 = 1, .chr8 = 1});
    bytes[6] |= 4;
    unloadTestImage();
    DODERID emu;
    EXPECT_FALSE(loadRom(emu, writeTempFile("trainer.nes", bytes)));
    EXPECT_NE(lastLoadError().find("CHR"), std::string::npos);
    unloadRom(emu);

    auto shortPrg = buildImage({.prg16 = 2, .chr8 = 0});
    shortPrg.resize(16 + 0x4000);
    EXPECT_FALSE(loadRom(emu, writeTempFile("short.nes", shortPrg)));
    EXPECT_NE(lastLoadError().find("PRG"), std::string::npos);
    unloadRom(emu);

    auto longer = buildImage({.prg16 = 1, .chr8 = 1});
    longer.resize(longer.size() + 100, 0x55);  // extra bytes are ignored
    EXPECT_TRUE(loadRom(emu, writeTempFile("long.nes", longer)));
    unloadRom(emu);

    auto noPrg = header(0, 1, 0, 0);
    noPrg.resize(16 + 0x2000);
    EXPECT_FALSE(loadRom(emu, writeTempFile("noprg.nes", noPrg)));
    unloadRom(emu);

    EXPECT_FALSE(loadRom(emu, writeTempFile("m247.nes", buildImage({.mapper = 247}))));
    EXPECT_EQ(lastLoadError(), "mapper 247 is not supported");
    unloadRom(emu);
}

TEST(RomImage, LoadCopiesTrainerPrgAndChr) {
    ASSERT_TRUE(loadTestImage({.prg16 = 1, .chr8 = 1, .trainer = true}));
    EXPECT_EQ(mem.cpu[0x7000], 0xA0);
    EXPECT_EQ(mem.cpu[0x71FF], static_cast<uint8_t>(0xA0 ^ 0x1FF));
    EXPECT_EQ(mem.prgSize, 0x4000u);
    EXPECT_EQ(mem.prgRom[0x2000], 1);  // second 8 KB bank's pattern
    EXPECT_EQ(mem.chrRom[0x1C00], 7);
    EXPECT_EQ(testEmulator().romBaseName, "test");
    unloadTestImage();
    EXPECT_EQ(mem.cpu, nullptr);
    EXPECT_EQ(mem.prgRom, nullptr);
}

TEST(RomImage, BaseNames) {
    EXPECT_EQ(romBaseNameOf("/roms/My.Game.v1.nes"), "My.Game.v1");
    EXPECT_EQ(romBaseNameOf("/roms/plain"), "plain");
    EXPECT_EQ(romBaseNameOf("C:\\roms\\x.nes"), "x");
    EXPECT_EQ(romBaseNameOf("/a.dir/file"), "file");
}
