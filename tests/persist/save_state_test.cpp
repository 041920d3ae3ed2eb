#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "cpu/cpu.h"
#include "disk/disk_system.h"
#include "persist/disk_machine.h"
#include "persist/save_state.h"
#include "ppu/ppu.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

// A board block of three bytes, standing in for a board with state of its own: a count (2 as
// saved) and that many registers, so a foreign block can ask for more than it holds.
uint8_t fakeBoardRegs[3] = {2, 0, 0};

void fakeSave(StateWriter& out) { out.bytes(fakeBoardRegs, 3); }
void fakeLoad(StateReader& in) {
    const uint8_t count = in.u8();
    uint8_t buf[8] = {};
    in.bytes(buf, count & 7);
    fakeBoardRegs[0] = count;
    std::memcpy(fakeBoardRegs + 1, buf, 2);
}

// Everything a state holds, plus the window pointers that a load rebuilds.
struct Snapshot {
    std::vector<uint8_t> image;
    uint8_t* cpuWindows[8];
    uint8_t* patterns[8];
    uint8_t* nametables[4];
    uint8_t paletteColours[32];
    uint8_t boardRegs[3];

    static Snapshot take() {
        Snapshot s;
        s.image = saveStateToBytes();
        // $4015 belongs to the sound unit, which a load re-arms with a $0F write.
        if (s.image.size() > 17 + 0x4015) s.image[17 + 0x4015] = 0;
        std::memcpy(s.cpuWindows, cpuMap.window, sizeof s.cpuWindows);
        std::memcpy(s.patterns, ppuMap.pattern, sizeof s.patterns);
        std::memcpy(s.nametables, ppuMap.nametable, sizeof s.nametables);
        std::memcpy(s.paletteColours, PaletteColours, sizeof s.paletteColours);
        std::memcpy(s.boardRegs, fakeBoardRegs, 3);
        return s;
    }
    bool operator==(const Snapshot& o) const {
        return image == o.image && !std::memcmp(cpuWindows, o.cpuWindows, sizeof cpuWindows) &&
               !std::memcmp(patterns, o.patterns, sizeof patterns) &&
               !std::memcmp(nametables, o.nametables, sizeof nametables) &&
               !std::memcmp(paletteColours, o.paletteColours, sizeof paletteColours) &&
               !std::memcmp(boardRegs, o.boardRegs, 3);
    }
};

class SaveStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImageSpec spec;
        spec.prg16 = 8;  // 128 KB: sixteen 8 KB banks
        spec.chr8 = 4;   // 32 KB: thirty-two 1 KB banks
        ASSERT_TRUE(loadTestImage(spec, "state.nes"));
        for (int i = 0; i < 64; ++i) ColourLut[i] = static_cast<uint8_t>(i);
        fakeBoardRegs[0] = 2;
    }
    void TearDown() override {
        hooks.saveState = nullptr;
        hooks.loadState = nullptr;
        unloadTestImage();
    }

    // A machine with something distinctive everywhere a state reaches.
    static void scribble(uint8_t seed) {
        cpu = {static_cast<uint8_t>(seed + 1), static_cast<uint8_t>(seed + 2), static_cast<uint8_t>(seed + 3),
               static_cast<uint8_t>(seed + 4), static_cast<uint8_t>(seed | 0x20),
               static_cast<uint16_t>(0xC000 + seed)};
        for (uint32_t i = 0; i < 0x8000; ++i) mem.cpu[i] = static_cast<uint8_t>(i * 7 + seed);
        for (uint32_t i = 0; i < kPpuMemorySize; ++i) mem.ppu[i] = static_cast<uint8_t>(i * 13 + seed);
        for (int i = 0; i < kSpriteRamSize; ++i) mem.spriteRam[i] = static_cast<uint8_t>(i ^ seed);
        state.scanline = 241;
        state.vramAddr = 0x2000 + seed;
        state.fineX = seed & 7;
        state.tempAddr = static_cast<uint16_t>(0x1234 + seed);
        state.dmaStall = 100 + seed;
        state.readBuffer = seed;
        // Banks a board could have chosen: ROM at $6000, switched PRG and CHR, a ROM nametable.
        mapPrg8At6000(5 + seed);
        mapPrg8(0, 3 + seed);
        mapPrg8(2, 9 + seed);
        mapChr1(0, 17 + seed);
        mapChr1(7, 2 + seed);
        mapNametableRom(1, 30 + seed);
        mapNametableRam(2, 3);
        rebuildWindowPointers();
    }
};

}  // namespace

TEST_F(SaveStateTest, FileLayoutIsTheRawMachineInOrder) {
    scribble(4);
    const std::vector<uint8_t> s = saveStateToBytes();
    ASSERT_EQ(s.size(), kStateFixedSize);  // a board without a block adds nothing
    EXPECT_EQ(std::string(s.begin(), s.begin() + 10), "KAPLORRTS0");
    EXPECT_EQ(s[10], cpu.A);
    EXPECT_EQ(s[11], cpu.S);
    EXPECT_EQ(s[12], cpu.X);
    EXPECT_EQ(s[13], cpu.Y);
    EXPECT_EQ(s[14], cpu.P);
    EXPECT_EQ(s[15], 0x04);  // PC $C004, low byte first
    EXPECT_EQ(s[16], 0xC0);
    EXPECT_EQ(s[17 + 0x0123], mem.cpu[0x0123]);
    EXPECT_EQ(s[17 + 0x7FFF], mem.cpu[0x7FFF]);
    EXPECT_EQ(s[32785 + 0x3F00], mem.ppu[0x3F00]);
    EXPECT_EQ(s[49169 + 255], mem.spriteRam[255]);
    EXPECT_EQ(s[49425 + 8], 241);  // scanline
    EXPECT_EQ(s[49425 + 32 + 4 * 4], 0x00);  // prgOffset[4]: bank 7 at 0xE000
    EXPECT_EQ(s[49425 + 32 + 4 * 4 + 1], 0xE0);
    EXPECT_EQ(s[49425 + 64 + 4 * 3], 1);  // prgFromRom[3]: ROM at $6000
    EXPECT_EQ(s[49425 + 196], 104);        // dmaStall

    const std::string path = tempDir() + "layout.rts";
    ASSERT_TRUE(saveStateToFile(path));
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> onDisk{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    EXPECT_EQ(onDisk, s);
}

TEST_F(SaveStateTest, LoadRestoresRegistersMemoryAndWindows) {
    scribble(4);
    const Snapshot saved = Snapshot::take();
    const std::string path = tempDir() + "roundtrip.rts";
    ASSERT_TRUE(saveStateToFile(path));

    scribble(9);
    ASSERT_FALSE(Snapshot::take() == saved);
    ASSERT_TRUE(loadStateFromFile(path));
    EXPECT_TRUE(Snapshot::take() == saved);
    EXPECT_EQ(cpu.PC, 0xC004);
    EXPECT_EQ(prgBankInWindow(3), 9);  // 5 + 4
    EXPECT_EQ(prgBankInWindow(4), 7);
    EXPECT_EQ(prgBankInWindow(6), 13);
    EXPECT_EQ(chrBankInWindow(0), 21);
    EXPECT_EQ(chrBankInWindow(7), 6);
    EXPECT_EQ(ppuMap.nametable[1], mem.chrRom + 2 * 0x400);  // bank 34 of 32 wraps to 2
    EXPECT_EQ(ppuMap.nametable[2], mem.ppu + 0x2C00);
    EXPECT_EQ(state.dmaStall, 104);  // a DMA stall in progress survives
    // The palette colours follow the loaded palette RAM.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(PaletteColours[i], mem.ppu[0x3F00 + i] & 0x3F);
}

TEST_F(SaveStateTest, BoardBlockTravelsAfterTheFixedPart) {
    hooks.saveState = fakeSave;
    hooks.loadState = fakeLoad;
    fakeBoardRegs[1] = 0x22;
    fakeBoardRegs[2] = 0x33;
    scribble(1);
    const std::vector<uint8_t> s = saveStateToBytes();
    ASSERT_EQ(s.size(), kStateFixedSize + 3);
    EXPECT_EQ(s[kStateFixedSize], 2);
    EXPECT_EQ(s[kStateFixedSize + 2], 0x33);

    scribble(2);
    fakeBoardRegs[1] = fakeBoardRegs[2] = 0;
    ASSERT_TRUE(loadStateFromBytes(s.data(), s.size()));
    EXPECT_EQ(fakeBoardRegs[1], 0x22);
    EXPECT_EQ(cpu.A, 2);
}

// Every case leaves the running machine exactly as it was.
TEST_F(SaveStateTest, BadStatesChangeNothing) {
    scribble(4);
    const std::vector<uint8_t> good = saveStateToBytes();
    scribble(9);
    const Snapshot live = Snapshot::take();

    auto withState = [&](auto edit) {
        std::vector<uint8_t> s = good;
        MachineState m;
        std::memcpy(&m, s.data() + kStateMachineOffset, sizeof m);
        edit(m);
        std::memcpy(s.data() + kStateMachineOffset, &m, sizeof m);
        return s;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"magic only", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"shorter than the magic", std::vector<uint8_t>(good.begin(), good.begin() + 9)},
        {"cut inside the CPU block", std::vector<uint8_t>(good.begin(), good.begin() + 20000)},
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"one byte long", [&] {
             auto s = good;
             s.push_back(0);
             return s;
         }()},
        {"PRG window beyond the ROM", withState([](MachineState& m) { m.prgOffset[5] = 0x20000; })},
        {"PRG window overlapping the ROM end", withState([](MachineState& m) { m.prgOffset[4] = 0x1F000; })},
        {"negative PRG offset", withState([](MachineState& m) { m.prgOffset[6] = -0x2000; })},
        {"CPU block window beyond 32 KB", withState([](MachineState& m) {
             m.prgFromRom[7] = 0;
             m.prgOffset[7] = 0x8000;
         })},
        {"pattern window beyond CHR ROM", withState([](MachineState& m) { m.chrOffset[3] = 0x8000; })},
        {"pattern window beyond video memory", withState([](MachineState& m) {
             m.chrFromRom[2] = 0;
             m.chrOffset[2] = 0x3C01;
         })},
        {"nametable beyond CHR ROM", withState([](MachineState& m) { m.ntOffset[1] = 0x7FFF; })},
        {"scanline past the frame", withState([](MachineState& m) { m.scanline = 262; })},
        {"negative scanline", withState([](MachineState& m) { m.scanline = -1; })},
        {"fine X past a tile", withState([](MachineState& m) { m.fineX = 8; })},
        {"no cycles per line", withState([](MachineState& m) { m.cyclesPerLine = 0; })},
        {"DMA stall longer than a DMA", withState([](MachineState& m) { m.dmaStall = 514; })},
    };
    for (int i = 0; i < 10; ++i) {
        auto s = good;
        s[static_cast<size_t>(i)] ^= 0x20;  // same letters in the other case
        cases.push_back({"magic differs", s});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(loadStateFromBytes(c.bytes.data(), c.bytes.size()));
        EXPECT_TRUE(Snapshot::take() == live);
    }
    // The unedited state is accepted, so the cases above fail for their own reason.
    EXPECT_TRUE(loadStateFromBytes(good.data(), good.size()));
}

TEST_F(SaveStateTest, StateOfAnotherBoardOrImageIsRefused) {
    // A board with a three-byte block: its states are longer than this NROM machine's.
    hooks.saveState = fakeSave;
    hooks.loadState = fakeLoad;
    scribble(3);
    const std::vector<uint8_t> withBlock = saveStateToBytes();
    hooks.saveState = nullptr;
    hooks.loadState = nullptr;
    const std::vector<uint8_t> withoutBlock = saveStateToBytes();
    hooks.saveState = fakeSave;
    hooks.loadState = fakeLoad;
    scribble(6);
    Snapshot live = Snapshot::take();
    EXPECT_FALSE(loadStateFromBytes(withoutBlock.data(), withoutBlock.size()));
    EXPECT_TRUE(Snapshot::take() == live);

    hooks.saveState = nullptr;
    hooks.loadState = nullptr;
    live = Snapshot::take();
    EXPECT_FALSE(loadStateFromBytes(withBlock.data(), withBlock.size()));
    EXPECT_TRUE(Snapshot::take() == live);

    // The 128 KB image's state maps banks that a 32 KB image does not have.
    ImageSpec small;
    small.prg16 = 2;
    small.chr8 = 1;
    ASSERT_TRUE(loadTestImage(small, "small.nes"));
    live = Snapshot::take();
    EXPECT_FALSE(loadStateFromBytes(withoutBlock.data(), withoutBlock.size()));
    EXPECT_TRUE(Snapshot::take() == live);

    // A CHR RAM image has no CHR ROM for the state's pattern windows.
    ImageSpec chrRam;
    chrRam.prg16 = 8;
    chrRam.chr8 = 0;
    ASSERT_TRUE(loadTestImage(chrRam, "chrram.nes"));
    live = Snapshot::take();
    EXPECT_FALSE(loadStateFromBytes(withoutBlock.data(), withoutBlock.size()));
    EXPECT_TRUE(Snapshot::take() == live);
}

TEST_F(SaveStateTest, BoardRefusingItsBlockPutsTheMachineBack) {
    hooks.saveState = fakeSave;
    hooks.loadState = fakeLoad;
    fakeBoardRegs[1] = 0xAA;
    scribble(2);
    std::vector<uint8_t> s = saveStateToBytes();
    s[kStateFixedSize] = 7;  // the block claims more registers than it holds
    fakeBoardRegs[1] = 0x55;
    scribble(5);
    const Snapshot live = Snapshot::take();
    EXPECT_FALSE(loadStateFromBytes(s.data(), s.size()));
    EXPECT_TRUE(Snapshot::take() == live);
    EXPECT_EQ(fakeBoardRegs[0], 2);
    EXPECT_EQ(fakeBoardRegs[1], 0x55);

    // A block with a byte the board does not read belongs to some other board.
    s[kStateFixedSize] = 2;
    s.push_back(0);
    EXPECT_FALSE(loadStateFromBytes(s.data(), s.size()));
    EXPECT_TRUE(Snapshot::take() == live);
    s.pop_back();
    EXPECT_TRUE(loadStateFromBytes(s.data(), s.size()));
    EXPECT_EQ(fakeBoardRegs[1], 0xAA);
}

TEST_F(SaveStateTest, FilesThatCannotBeReadOrWritten) {
    scribble(1);
    const Snapshot live = Snapshot::take();
    EXPECT_FALSE(loadStateFromFile(tempDir() + "missing.rts"));
    EXPECT_FALSE(loadStateFromFile(tempDir()));  // a folder
    EXPECT_FALSE(saveStateToFile(tempDir() + "no-such-folder/x.rts"));
    EXPECT_FALSE(std::filesystem::exists(tempDir() + "no-such-folder"));
    EXPECT_TRUE(Snapshot::take() == live);

    // A failed save leaves the previous file whole.
    const std::string path = tempDir() + "kept.rts";
    ASSERT_TRUE(saveStateToFile(path));
    std::filesystem::permissions(tempDir(), std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    const bool writable = saveStateToFile(path);  // root ignores permissions
    std::filesystem::permissions(tempDir(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    if (!writable) {
        EXPECT_EQ(std::filesystem::file_size(path), kStateFixedSize);
    }

    unloadTestImage();
    EXPECT_TRUE(saveStateToBytes().empty());
    EXPECT_FALSE(saveStateToFile(tempDir() + "nothing.rts"));
    EXPECT_FALSE(loadStateFromFile(path));
}

// Every built board: the state is the fixed part plus the table's block size (the disk system
// adds its list of changed bytes, empty here), and saving, disturbing and loading gives back the
// same state.
TEST(SaveStateBoards, EveryBoardRoundTrips) {
    for (int i = 0; i < boardCount; ++i) {
        const BoardInfo& b = boardTable[i];
        if (!b.reset) continue;
        SCOPED_TRACE(b.name);
        if (b.mapper == 20) {
            ASSERT_TRUE(loadTestDisk("statedisk"));
        } else {
            ImageSpec spec;
            spec.mapper = b.mapper;
            spec.prg16 = 16;
            spec.chr8 = b.mapper == 251 ? 256 : 16;  // the loader gives mapper 251 its 256 CHR banks
            if (!loadTestImage(spec, "board.nes")) {
                ADD_FAILURE() << lastLoadError();
                continue;
            }
        }
        const std::vector<uint8_t> s = saveStateToBytes();
        EXPECT_EQ(s.size(), kStateFixedSize + static_cast<size_t>(b.stateSize) + (b.mapper == 20 ? 4 : 0));
        for (uint32_t a = 0; a < 0x800; ++a) mem.cpu[a] ^= 0xFF;
        mapChr8(3);
        ASSERT_TRUE(loadStateFromBytes(s.data(), s.size()));
        std::vector<uint8_t> again = saveStateToBytes();
        // $4015 may be rewritten by the sound unit after the load.
        again[kStateCpuMemoryOffset + 0x4015] = s[kStateCpuMemoryOffset + 0x4015];
        EXPECT_EQ(again, s);
    }
    unloadTestDisk();
}

TEST(SaveStateDisk, ChangedDiskBytesTravelAndABadListIsRefused) {
    ASSERT_TRUE(loadTestDisk("statedisk"));
    mem.diskWriteMap[10] = 1;
    mem.chrRom[10] = 0x77;
    mem.cpu[0x9000] = 0x42;  // disk RAM above $8000 travels in the board block
    const std::vector<uint8_t> s = saveStateToBytes();
    ASSERT_EQ(s.size(), kStateFixedSize + kDiskStateFixedSize + 4 + 5);

    mem.diskWriteMap[10] = 0;
    mem.chrRom[10] = 0;
    mem.diskWriteMap[20] = 1;
    mem.cpu[0x9000] = 0;
    ASSERT_TRUE(loadStateFromBytes(s.data(), s.size()));
    EXPECT_EQ(mem.chrRom[10], 0x77);
    EXPECT_EQ(mem.diskWriteMap[10], 1);
    EXPECT_EQ(mem.diskWriteMap[20], 0);
    EXPECT_EQ(mem.cpu[0x9000], 0x42);

    // A list count larger than the records that follow, and a record cut short.
    mem.cpu[0x9000] = 0x13;
    const std::vector<uint8_t> live = saveStateToBytes();
    std::vector<uint8_t> bad = s;
    bad[kStateFixedSize + kDiskStateFixedSize] = 2;
    EXPECT_FALSE(loadStateFromBytes(bad.data(), bad.size()));
    EXPECT_EQ(saveStateToBytes(), live);
    bad = s;
    bad.pop_back();
    EXPECT_FALSE(loadStateFromBytes(bad.data(), bad.size()));
    EXPECT_EQ(saveStateToBytes(), live);
    // The same list, in a state whose disk list has an extra byte after it.
    bad = s;
    bad.push_back(0);
    EXPECT_FALSE(loadStateFromBytes(bad.data(), bad.size()));
    EXPECT_EQ(saveStateToBytes(), live);

    unloadTestDisk();
}
