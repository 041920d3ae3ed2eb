/*
 * Tests the battery save files through the global machine state shared with the loaded image. A
 * `.sav` holds one memory block chosen from the mapper and CRC: cartridge RAM at $6000-$7FFF, the
 * Bandai EEPROM image or the Namco 106 RAM. A `.sad` holds a disk image's changed bytes: a 4-byte
 * little-endian count, then a 4-byte offset and a value byte per record. `SavFileTest` loads a
 * generated image, while `SadFileTest` points `mem`'s CHR block and write map at its own vectors
 * and puts `mem` back afterwards. The files are written by `writeBatteryFile` and on unload, and
 * read by `readBatteryFile` and on machine reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "boards/bandai_fcg.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "persist/battery.h"
#include "persist/disk_machine.h"
#include "runner/image_probe.h"
#include "settings/doderid.h"
#include "sound/expansion.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

// A file that cannot be opened leaves the stream failed, so the result is an empty vector and not
// an error.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Byte i of the 8 KB gets i * 3 + seed, truncated to 8 bits, so each seed gives a different
// pattern. For example, seed 3 puts 6 at $6001.
void fillCartRam(uint8_t seed) {
    for (int i = 0; i < 0x2000; ++i) mem.cpu[0x6000 + i] = static_cast<uint8_t>(i * 3 + seed);
}

class SavFileTest : public ::testing::Test {
protected:
    // Removing the old `.sav` first keeps the load or reset from reading an earlier run's file.
    // The base name check makes sure the file paths used below are the ones the loader uses.
    void load(bool battery, const std::string& name) {
        ImageSpec spec;
        spec.battery = battery;
        std::filesystem::remove(tempDir() + name + ".sav");
        ASSERT_TRUE(loadTestImage(spec, name + ".nes"));
        ASSERT_EQ(testEmulator().romBaseName, name);
    }
    void TearDown() override { unloadTestImage(); }
};

}  // namespace

TEST_F(SavFileTest, CartridgeRamRoundTrips) {
    load(true, "battery");
    // The file must be exactly the 8 KB block and equal to RAM byte for byte.
    fillCartRam(5);
    writeBatteryFile(testEmulator());
    const std::vector<uint8_t> file = readAll(tempDir() + "battery.sav");
    ASSERT_EQ(file.size(), 0x2000u);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), mem.cpu + 0x6000));

    // Overwriting RAM with another pattern shows that the reset really restores the file's bytes.
    fillCartRam(77);
    resetTestMachine();  // the file is read back before the board reset, as the runner does
    EXPECT_TRUE(std::equal(file.begin(), file.end(), mem.cpu + 0x6000));

    // Unloading writes the file too.
    mem.cpu[0x6001] = 0xEE;
    unloadTestImage();
    EXPECT_EQ(readAll(tempDir() + "battery.sav")[1], 0xEE);
}

// Without the battery flag nothing is written, neither by an explicit write nor by unload.
TEST_F(SavFileTest, ImageWithoutBatteryNeverWritesAFile) {
    load(false, "nobattery");
    fillCartRam(1);
    writeBatteryFile(testEmulator());
    unloadTestImage();
    EXPECT_FALSE(std::filesystem::exists(tempDir() + "nobattery.sav"));
}

TEST_F(SavFileTest, ShortAndLongFilesFillOnlyCartridgeRam) {
    load(true, "shortsav");
    fillCartRam(9);
    const std::vector<uint8_t> before(mem.cpu + 0x6000, mem.cpu + 0x8000);
    writeTempFile("shortsav.sav", std::vector<uint8_t>(100, 0xAB));
    // Reading a short file fills only the first 100 bytes; the rest keeps the seed-9 pattern.
    readBatteryFile(testEmulator());
    for (int i = 0; i < 100; ++i) ASSERT_EQ(mem.cpu[0x6000 + i], 0xAB);
    EXPECT_TRUE(std::equal(before.begin() + 100, before.end(), mem.cpu + 0x6000 + 100));

    // 9000 bytes: the last 808 have nowhere to go (the CPU block ends at $7FFF).
    writeTempFile("shortsav.sav", std::vector<uint8_t>(9000, 0xCD));
    readBatteryFile(testEmulator());
    EXPECT_EQ(mem.cpu[0x6000], 0xCD);
    EXPECT_EQ(mem.cpu[0x7FFF], 0xCD);

    // An empty file changes nothing: $6000 keeps the $CD from the long file.
    writeTempFile("shortsav.sav", {});
    readBatteryFile(testEmulator());
    EXPECT_EQ(mem.cpu[0x6000], 0xCD);
    EXPECT_EQ(mem.cpu[0x5FFF], 0);  // the byte below cartridge RAM is untouched
}

// Changes `rom.mapper` and `rom.crc` on the live ROM and restores them at the end, since other
// tests share that state. A mapper 16 or 19 game whose CRC is not listed falls back to cartridge
// RAM, and a listed CRC under another mapper (4) does too.
TEST_F(SavFileTest, WhichMemoryTheSavFileHolds) {
    load(true, "rows");
    const int32_t mapper = rom.mapper;
    const uint32_t crc = rom.crc;
    struct Case {
        int mapper;
        uint32_t crc;
        uint8_t* data;
        size_t size;
    } cases[] = {
        {16, 0x3F15D20D, mem.cpu + 0x6000, 0x2000},  // this Bandai game keeps cartridge RAM
        {16, 0x12345678, eepromImage, 256},
        {19, 0x10C8F2FA, n106.ram, 128},
        {19, 0xBC11E61A, n106.ram, 128},
        {19, 0x47C2020B, n106.ram, 128},
        {19, 0x12345678, mem.cpu + 0x6000, 0x2000},
        {4, 0x10C8F2FA, mem.cpu + 0x6000, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapper);
        rom.mapper = c.mapper;
        rom.crc = c.crc;
        const BatteryMemory m = batteryMemory();
        EXPECT_EQ(m.data, c.data);
        EXPECT_EQ(m.size, c.size);
    }
    rom.mapper = 16;
    rom.hasBattery = 0;
    // Without the battery flag there is no block at all, whatever the mapper.
    EXPECT_EQ(batteryMemory().data, nullptr);
    rom.hasBattery = 1;
    rom.mapper = mapper;
    rom.crc = crc;
}

// A mapper 16 image whose CRC is not in the list saves its 256-byte EEPROM alone. The cartridge
// RAM filled here must not appear in the file.
TEST_F(SavFileTest, BandaiEepromIsTheWholeSavFile) {
    ImageSpec spec;
    spec.mapper = 16;
    spec.prg16 = 8;
    spec.battery = true;
    std::filesystem::remove(tempDir() + "bandai.sav");
    ASSERT_TRUE(loadTestImage(spec, "bandai.nes"));
    for (int i = 0; i < 256; ++i) eepromImage[i] = static_cast<uint8_t>(255 - i);
    fillCartRam(1);
    writeBatteryFile(testEmulator());
    const std::vector<uint8_t> file = readAll(tempDir() + "bandai.sav");
    ASSERT_EQ(file.size(), 256u);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), eepromImage));

    std::fill(eepromImage, eepromImage + 256, 0);
    resetTestMachine();
    EXPECT_TRUE(std::equal(file.begin(), file.end(), eepromImage));
}

// With a save folder that does not exist, the write and read neither create it nor change RAM.
// $6001 keeps 1 * 3 + 3 = 6. The folder is restored for later tests.
TEST_F(SavFileTest, UnwritableSaveFolderIsSkipped) {
    load(true, "nowhere");
    testEmulator().saveDir = tempDir() + "missing-folder/";
    fillCartRam(3);
    writeBatteryFile(testEmulator());
    readBatteryFile(testEmulator());
    EXPECT_FALSE(std::filesystem::exists(testEmulator().saveDir));
    EXPECT_EQ(mem.cpu[0x6001], 6);
    testEmulator().saveDir = tempDir();
}

namespace {

// A disk image machine without the disk board: the disk image copy and its write map.
class SadFileTest : public ::testing::Test {
protected:
    // The disk holds i mod 256 and the map is all clear, so any byte a read changes is seen as a
    // marked offset. Mapper 20 makes the battery code treat the machine as a disk machine.
    void SetUp() override {
        savedMem_ = mem;
        savedMapper_ = rom.mapper;
        disk_.assign(2000, 0);
        for (size_t i = 0; i < disk_.size(); ++i) disk_[i] = static_cast<uint8_t>(i);
        map_.assign(disk_.size(), 0);
        mem.chrRom = disk_.data();
        mem.chrSize = static_cast<uint32_t>(disk_.size());
        mem.diskWriteMap = map_.data();
        mem.diskWriteMapSize = static_cast<uint32_t>(map_.size());
        rom.mapper = 20;
        testEmulator().saveDir = tempDir();
        testEmulator().romBaseName = "disk";
        std::filesystem::remove(path());
    }
    void TearDown() override {
        // `mem` is restored because it still points into `disk_` and `map_`, which die with the
        // fixture.
        mem = savedMem_;
        rom.mapper = savedMapper_;
    }
    static std::string path() { return tempDir() + "disk.sad"; }

    std::vector<uint8_t> disk_, map_;

private:
    MemoryBlocks savedMem_;
    int32_t savedMapper_ = 0;
};

// Builds a `.sad` by hand, with every number little-endian. For example, offset 1000 becomes E8 03
// 00 00.
std::vector<uint8_t> sadBytes(uint32_t count, const std::vector<std::pair<uint32_t, uint8_t>>& records) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(count);
    for (auto [offset, value] : records) {
        u32(offset);
        out.push_back(value);
    }
    return out;
}

}  // namespace

// The bytes are marked 1000 first, then 5, yet the records come out in offset order. That gives 4
// + 2 * 5 = 14 bytes.
TEST_F(SadFileTest, TwoChangedBytesGiveTheFourteenByteFile) {
    map_[1000] = 1;
    disk_[1000] = 0x34;
    map_[5] = 1;
    disk_[5] = 0x12;
    writeBatteryFile(testEmulator());
    const std::vector<uint8_t> expected = {0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x12,
                                           0xE8, 0x03, 0x00, 0x00, 0x34};
    EXPECT_EQ(readAll(path()), expected);
}

TEST_F(SadFileTest, RoundTripMarksTheChangedBytes) {
    for (uint32_t i : {0u, 7u, 1999u}) {
        map_[i] = 1;
        disk_[i] = static_cast<uint8_t>(0xF0 + i % 13);
    }
    writeBatteryFile(testEmulator());
    const std::vector<uint8_t> changed = disk_;
    for (size_t i = 0; i < disk_.size(); ++i) disk_[i] = static_cast<uint8_t>(i);
    std::fill(map_.begin(), map_.end(), 0);
    // Reading back sets both the values and the write map marks, so a later write saves them
    // again.
    readBatteryFile(testEmulator());
    EXPECT_EQ(disk_, changed);
    EXPECT_EQ(std::count(map_.begin(), map_.end(), 1), 3);
    EXPECT_EQ(map_[1999], 1);
}

// With no marked bytes the write neither replaces an existing file nor creates one.
TEST_F(SadFileTest, UnchangedDiskLeavesAnOldFileAlone) {
    const std::vector<uint8_t> stale = sadBytes(1, {{3, 0x99}});
    writeTempFile("disk.sad", stale);
    writeBatteryFile(testEmulator());
    EXPECT_EQ(readAll(path()), stale);
    std::filesystem::remove(path());
    writeBatteryFile(testEmulator());
    EXPECT_FALSE(std::filesystem::exists(path()));
}

// Each case starts from the pristine disk and a clear map. Only records that are whole, inside the
// file and inside the 2000-byte image are applied, and a count of $FFFFFFFF reads as negative.
TEST_F(SadFileTest, BadFilesNeverReachOutsideTheDisk) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> changed;  // offsets expected to be marked
    } cases[] = {
        {"offsets beyond the image are skipped", sadBytes(3, {{2000, 1}, {0xFFFFFFFF, 2}, {12, 0xAA}}), {12}},
        {"a huge count stops at the end of the file", sadBytes(0x7FFFFFFF, {{4, 0xAA}, {8, 0xAA}}), {4, 8}},
        {"a negative count reads nothing", sadBytes(0xFFFFFFFF, {{4, 0xAA}}), {}},
        {"a cut record is dropped", [] {
             auto b = sadBytes(2, {{4, 0xAA}, {9, 0xAA}});
             b.pop_back();
             return b;
         }(), {4}},
        {"a cut count reads nothing", {0x01, 0x00}, {}},
        {"an empty file reads nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < disk_.size(); ++i) disk_[i] = static_cast<uint8_t>(i);
        std::fill(map_.begin(), map_.end(), 0);
        writeTempFile("disk.sad", c.bytes);
        readBatteryFile(testEmulator());
        EXPECT_EQ(static_cast<size_t>(std::count(map_.begin(), map_.end(), 1)), c.changed.size());
        for (uint32_t offset : c.changed) {
            EXPECT_EQ(map_[offset], 1);
            EXPECT_EQ(disk_[offset], 0xAA);
        }
    }
}

// Offset 300 is $012C, hence the record bytes 2C 01 00 00. The reload shows the image's own byte
// (300 * 13, truncated) until the reset applies the `.sad`.
TEST(SadFileMachine, ChangesSurviveUnloadAndReload) {
    ASSERT_TRUE(loadTestDisk("sadgame"));
    ASSERT_EQ(testEmulator().romBaseName, "sadgame");
    mem.diskWriteMap[300] = 1;
    mem.chrRom[300] = 0x5A;
    unloadTestImage();  // unloading writes the .sad
    const std::vector<uint8_t> file = readAll(tempDir() + "sadgame.sad");
    EXPECT_EQ(file, (std::vector<uint8_t>{1, 0, 0, 0, 0x2C, 0x01, 0, 0, 0x5A}));

    // Loading again starts from the image file; the reset reads the changes back.
    ASSERT_TRUE(loadRom(testEmulator(), tempDir() + "sadgame.fds"));
    EXPECT_EQ(mem.chrRom[300], static_cast<uint8_t>(300 * 13));
    resetTestMachine();
    EXPECT_EQ(mem.chrRom[300], 0x5A);
    EXPECT_EQ(mem.diskWriteMap[300], 1);
    EXPECT_EQ(std::count(mem.diskWriteMap, mem.diskWriteMap + mem.diskWriteMapSize, 1), 1);
    unloadTestDisk();
}
