#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "disk/disk_system.h"
#include "disk/disk_sides.h"
#include "persist/image_file.h"
#include "runner/image_probe.h"
#include "settings/doderid.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

// A BIOS-shaped 8 KB block of our own: a byte pattern and a reset vector into it.
std::vector<uint8_t> fakeBios() {
    std::vector<uint8_t> b(kDiskBiosSize);
    for (int i = 0; i < kDiskBiosSize; ++i) b[i] = static_cast<uint8_t>(i * 7);
    b[0x1FFC] = 0x00;
    b[0x1FFD] = 0xE0;
    return b;
}

// A disk image whose data byte at offset n is (n * 13) & 0xFF, `bytes` long after the header.
std::vector<uint8_t> fakeDisk(int sides, size_t bytes) {
    std::vector<uint8_t> d(16 + bytes);
    std::memcpy(d.data(), "FDS\x1A", 4);
    d[4] = static_cast<uint8_t>(sides);
    for (size_t i = 0; i < bytes; ++i) d[16 + i] = static_cast<uint8_t>(i * 13);
    return d;
}

uint8_t dataByte(size_t off) { return static_cast<uint8_t>(off * 13); }

class Disk : public ::testing::Test {
protected:
    void load(int sides = 2, size_t bytes = 2 * kDiskSideSize) {
        unloadTestImage();
        // Unloading writes the changed bytes to game.sad and loading reads them back; every test
        // starts from the untouched disk.
        testEmulator().saveDir = tempDir();
        std::filesystem::remove(tempDir() + "game.sad");
        ASSERT_TRUE(loadDiskBios(writeTempFile("disksys.rom", fakeBios())));
        ASSERT_TRUE(loadRom(testEmulator(), writeTempFile("game.fds", fakeDisk(sides, bytes))))
            << lastLoadError();
        resetTestMachine();
    }
    void TearDown() override {
        unloadTestImage();
        diskBiosLoaded = false;
    }
    static void write(uint16_t a, uint8_t v) { cpuMap.writeHandler[a >> 12](a, v); }
    static uint8_t read(uint16_t a) { return cpuRead(a); }
};

}  // namespace

TEST_F(Disk, BiosIsNeededAndMustBeWhole) {
    diskBiosLoaded = false;
    EXPECT_FALSE(loadRom(testEmulator(), writeTempFile("nobios.fds", fakeDisk(1, kDiskSideSize))));
    unloadRom(testEmulator());
    auto shortBios = fakeBios();
    shortBios.resize(4000);
    EXPECT_FALSE(loadDiskBios(writeTempFile("short.rom", shortBios)));
    EXPECT_FALSE(diskBiosLoaded);
    EXPECT_FALSE(loadDiskBios(tempDir() + "absent.rom"));
}

TEST_F(Disk, ResetLayout) {
    load();
    EXPECT_EQ(mem.cpuSize, 0x10000u);
    for (int w = 4; w < 8; ++w) EXPECT_EQ(cpuMap.window[w], mem.cpu + w * 0x2000);
    EXPECT_EQ(read(0xE001), 7);
    EXPECT_EQ(state.chrRamWritable, 1);
    write(0x9000, 0x42);  // RAM
    EXPECT_EQ(read(0x9000), 0x42);
    write(0xE001, 0x42);  // BIOS stays
    EXPECT_EQ(read(0xE001), 7);
    EXPECT_EQ(read(0x4033), 0x80);
}

TEST_F(Disk, ReadSequenceAdvancesOneBytePerDataRead) {
    load();
    write(0x4025, 0x26);
    EXPECT_EQ(disk.atGap, 1);
    EXPECT_EQ(read(0x4031), 0);  // disk interrupt off: 0 and no movement
    write(0x4025, 0xE5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(read(0x4031), dataByte(i));
    EXPECT_EQ(disk.position, 5);
    EXPECT_EQ(disk.atGap, 0);
    // A status read while not at a gap steps back one byte.
    read(0x4032);
    EXPECT_EQ(disk.position, 4);
    EXPECT_EQ(disk.atGap, 1);
}

TEST_F(Disk, WriteModeDropsFirstWriteAndF1Restores) {
    load();
    write(0x4025, 0x26 | 0x02);  // position 0
    disk.position = 100;
    write(0x4025, 0xE9);
    write(0x4024, 0x11);  // dropped: arms the writer
    write(0x4024, 0x22);
    write(0x4024, 0x33);
    EXPECT_EQ(mem.chrRom[100], 0x22);
    EXPECT_EQ(mem.chrRom[101], 0x33);
    EXPECT_EQ(mem.diskWriteMap[100], 1);
    EXPECT_EQ(mem.diskWriteMap[101], 1);
    EXPECT_EQ(mem.diskWriteMap[99], 0);
    EXPECT_EQ(disk.position, 102);
    write(0x4025, 0xF1);  // restores the last stored byte
    EXPECT_EQ(mem.chrRom[101], dataByte(101));
    EXPECT_EQ(disk.position, 101);
}

TEST_F(Disk, TimerFiresOnceAfterValueOver114Lines) {
    load();
    write(0x4020, 0xE4);  // 228 / 114 = 2 lines
    write(0x4021, 0x00);
    write(0x4022, 0x02);
    state.scanline = 250;  // outside the visible lines
    EXPECT_EQ(hooks.onLineEnd(), 0);
    EXPECT_EQ(hooks.onLineEnd(), 1);
    EXPECT_EQ(read(0x4030), 1);
    EXPECT_EQ(read(0x4030), 0);  // cleared by the read
    for (int i = 0; i < 10; ++i) EXPECT_EQ(hooks.onLineEnd(), 0);  // needs $4022 again
}

TEST_F(Disk, DiskInterruptOnEveryVisibleLine) {
    load();
    write(0x4025, 0x80);
    for (int line : {0, 100, 239}) {
        state.scanline = line;
        EXPECT_EQ(hooks.onLineEnd(), 1) << line;
    }
    state.scanline = 240;
    EXPECT_EQ(hooks.onLineEnd(), 0);
    EXPECT_EQ(read(0x4030), 2);
}

TEST_F(Disk, SideChangesAndReadyDelay) {
    load(2);
    EXPECT_EQ(read(0x4032) & 0x07, 0);  // inserted and ready
    diskNextSide();
    EXPECT_EQ(disk.side, 1);
    EXPECT_EQ(disk.sideBase, kDiskSideSize);
    EXPECT_EQ(diskStatusMessage(), "Disk side 1 is not inserted");
    diskNextSide();  // no third side: stays on the last one
    EXPECT_EQ(disk.side, 1);
    EXPECT_EQ(read(0x4032), 0x40 | 1 | 2 | 4);
    diskToggleInsert();
    EXPECT_EQ(diskStatusMessage(), "Disk side 1 is inserted");
    int reads = 0;
    while ((read(0x4032) & 2) && reads < 100000) ++reads;
    EXPECT_EQ(reads, 69632);
    diskPreviousSide();
    diskPreviousSide();
    EXPECT_EQ(disk.side, 0);
    EXPECT_EQ(disk.sideBase, 0);
}

TEST_F(Disk, AccessesBeyondTheDataAreBounded) {
    load(4, kDiskSideSize + 1000);  // claims four sides, holds one and a bit
    write(0x4025, 0xE5);
    diskNextSide();
    diskToggleInsert();
    write(0x4025, 0xE5);
    disk.position = 999;
    EXPECT_EQ(read(0x4031), dataByte(kDiskSideSize + 999));
    EXPECT_EQ(read(0x4031), 0);  // past the end of the data
    diskNextSide();
    diskToggleInsert();
    write(0x4025, 0xE5);
    EXPECT_EQ(read(0x4031), 0);  // a side that does not exist
    write(0x4025, 0xE9);
    write(0x4024, 1);
    write(0x4024, 2);  // dropped: outside the data
    disk.position = -5;
    write(0x4024, 3);
    write(0x4025, 0xF1);
    EXPECT_EQ(read(0x4031), 0);
    for (uint32_t i = 0; i < mem.diskWriteMapSize; ++i) ASSERT_EQ(mem.diskWriteMap[i], 0) << i;
}

TEST_F(Disk, StateBlockRoundTripWithChangedBytes) {
    load();
    write(0x4025, 0xE9);
    disk.position = 10;
    write(0x4024, 0);
    write(0x4024, 0xAA);
    mem.cpu[0x8123] = 0x5C;
    std::vector<uint8_t> block;
    StateWriter w(block);
    hooks.saveState(w);
    EXPECT_EQ(block.size(), static_cast<size_t>(kDiskStateFixedSize) + 4 + 5);

    write(0x4024, 0xBB);  // a later change the state does not know about
    mem.cpu[0x8123] = 0;
    disk.position = 0;
    StateReader r(block.data(), block.size());
    hooks.loadState(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(disk.position, 11);
    EXPECT_EQ(mem.cpu[0x8123], 0x5C);
    EXPECT_EQ(mem.chrRom[10], 0xAA);
    EXPECT_EQ(mem.diskWriteMap[10], 1);
    EXPECT_EQ(mem.chrRom[11], dataByte(11));  // back to the image's byte
    EXPECT_EQ(mem.diskWriteMap[11], 0);

    // A list whose count claims more pairs than the block holds is refused.
    std::vector<uint8_t> bad = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
    StateReader rb(bad.data(), bad.size());
    EXPECT_FALSE(diskReadChangedList(rb));
    EXPECT_EQ(mem.chrRom[10], 0xAA);
}
