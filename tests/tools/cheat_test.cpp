// Cheats: the work-RAM search, the lock list, locks on a running machine and the cheat file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/machine.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "persist/save_state.h"
#include "runner/runner.h"
#include "settings/doderid.h"
#include "support/cli_runner.h"
#include "support/test_image.h"
#include "tools/cheat.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

// C000: LDA #$05; STA $10          the game sets $10 once
// C004: LDA $10; STA $11; JMP $C004  and keeps copying it to $11
const std::vector<uint8_t> kCopyLoop = {0xA9, 0x05, 0x85, 0x10, 0xA5, 0x10, 0x85, 0x11, 0x4C, 0x04, 0xC0};

class Cheats : public ::testing::Test {
protected:
    void SetUp() override {
        ImageSpec spec{.prg16 = 1, .chr8 = 1};
        spec.code = {{0xC000, kCopyLoop}};
        unloadTestImage();  // whatever another test left loaded
        RunnerSettings settings;
        settings.saveDir = tempDir();
        settings.cheatFile = false;
        settings.skip = {1, 5};
        ASSERT_EQ(runner.open(writeTempFile("cheat game.nes", buildImage(spec)), settings), "");
    }
    void TearDown() override {
        runner.emulator().cheatsEnabled = 0;
        runner.close();
        unloadTestImage();
    }

    static std::vector<uint16_t> resultAddresses() {
        std::vector<uint16_t> out;
        for (const CheatResult& r : searchResults()) out.push_back(r.address);
        return out;
    }
    static std::vector<std::pair<uint16_t, uint8_t>> locks() {
        std::vector<std::pair<uint16_t, uint8_t>> out;
        for (int k = 0; k < cheats.LockCount; ++k) out.emplace_back(cheats.LockAddr[k], cheats.LockValue[k]);
        return out;
    }
    static std::vector<uint8_t> fileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    FrontEnd front;
    Runner runner{front};
};

TEST_F(Cheats, LoadingAnImageResetsSearchAndLocks) {
    AddLock(0x10, 1);
    RunSearch(kSearchSame);
    ASSERT_FALSE(searchResults().empty());
    ImageSpec spec{.prg16 = 1, .chr8 = 1};
    ASSERT_TRUE(loadTestImage(spec, "other.nes"));
    EXPECT_EQ(cheats.LockCount, 0);
    EXPECT_TRUE(cheats.SearchFresh);
    EXPECT_TRUE(searchResults().empty());
}

TEST_F(Cheats, SearchSequencesNarrowTheCandidates) {
    uint8_t* ram = mem.cpu;
    std::fill(ram, ram + kCheatSearchBytes, 0x20);
    ram[0x123] = 5;
    ram[0x456] = 0x1F;
    ResetSearch();
    // Right after a reset nothing is shown.
    EXPECT_TRUE(searchResults().empty());

    ram[0x123] = 6;
    RunSearch(kSearchIncrease);
    EXPECT_EQ(resultAddresses(), std::vector<uint16_t>{0x123});
    ASSERT_EQ(searchResults().size(), 1u);
    EXPECT_EQ(searchResults()[0].value, 6);

    RunSearch(kSearchSame);  // 6 -> 6
    EXPECT_EQ(resultAddresses(), std::vector<uint16_t>{0x123});

    RunSearch(kSearchDecrease);  // not lower: dropped for good
    EXPECT_TRUE(resultAddresses().empty());
    ram[0x123] = 1;
    RunSearch(kSearchDecrease);
    EXPECT_TRUE(resultAddresses().empty()) << "a dropped candidate came back";

    ResetSearch();
    RunSearch(kSearchValue, 0x1F);
    EXPECT_EQ(resultAddresses(), std::vector<uint16_t>{0x456});

    // Same after a reset keeps every unchanged address: all 2048, in ascending order.
    ResetSearch();
    RunSearch(kSearchSame);
    const auto all = resultAddresses();
    ASSERT_EQ(all.size(), static_cast<size_t>(kCheatSearchBytes));
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

TEST_F(Cheats, LockListKeepsOrderReplacesDuplicatesAndStopsAtTwenty) {
    EXPECT_TRUE(AddLock(0x7E, 0x09));
    EXPECT_TRUE(AddLock(0x100, 0x01));
    EXPECT_TRUE(AddLock(0x200, 0x02));
    EXPECT_TRUE(AddLock(0x7E, 0x55));  // existing address: new value, same place
    EXPECT_EQ(locks(), (std::vector<std::pair<uint16_t, uint8_t>>{{0x7E, 0x55}, {0x100, 1}, {0x200, 2}}));

    EXPECT_TRUE(RemoveLock(0x100));
    EXPECT_FALSE(RemoveLock(0x100));
    EXPECT_EQ(locks(), (std::vector<std::pair<uint16_t, uint8_t>>{{0x7E, 0x55}, {0x200, 2}}));

    for (uint16_t a = 0x300; cheats.LockCount < kMaxLocks; ++a) ASSERT_TRUE(AddLock(a, 1));
    EXPECT_FALSE(AddLock(0x7FF, 3));  // a 21st address
    EXPECT_EQ(cheats.LockCount, kMaxLocks);
    EXPECT_TRUE(AddLock(0x200, 7));  // a locked one can still change
    EXPECT_EQ(cheats.LockValue[1], 7);
}

TEST_F(Cheats, LocksHoldOnARunningMachineOnlyWhileEnabled) {
    for (int f = 0; f < 2; ++f) ASSERT_TRUE(runner.runFrame());
    ASSERT_EQ(mem.cpu[0x11], 5);

    AddLock(0x10, 0x42);
    AddLock(0x6000, 0x99);  // cartridge RAM area
    AddLock(0x9000, 0x77);  // beyond the 32 KB block: skipped
    runner.emulator().cheatsEnabled = 0;
    ASSERT_TRUE(runner.runFrame());
    EXPECT_EQ(mem.cpu[0x10], 5);
    EXPECT_EQ(mem.cpu[0x11], 5);

    runner.emulator().cheatsEnabled = 1;
    for (int f = 0; f < 3; ++f) {
        ASSERT_TRUE(runner.runFrame());
        EXPECT_EQ(mem.cpu[0x10], 0x42);
        EXPECT_EQ(mem.cpu[0x6000], 0x99);
    }
    // The game itself sees the locked value.
    EXPECT_EQ(mem.cpu[0x11], 0x42);
}

TEST_F(Cheats, CheatFileRoundTripAndDeletion) {
    DODERID emu;
    emu.cheatDir = tempDir() + "cheats/";
    std::filesystem::create_directories(emu.cheatDir);
    emu.romBaseName = "cheat game";
    const std::string path = cheatFileName(emu);
    EXPECT_EQ(path, emu.cheatDir + "cheat game.cht");

    AddLock(0x07E, 0x09);
    AddLock(0x6ABC, 0xFF);
    ASSERT_TRUE(SaveCheatFile(path));
    EXPECT_EQ(fileBytes(path), (std::vector<uint8_t>{2, 0, 0, 0, 0x7E, 0x00, 0x09, 0xBC, 0x6A, 0xFF}));

    InitCheats();
    ASSERT_TRUE(LoadCheatFile(path));
    EXPECT_EQ(locks(), (std::vector<std::pair<uint16_t, uint8_t>>{{0x07E, 0x09}, {0x6ABC, 0xFF}}));

    InitCheats();
    ASSERT_TRUE(SaveCheatFile(path));
    EXPECT_FALSE(std::filesystem::exists(path));

    // A missing file keeps the locks there are.
    AddLock(0x10, 1);
    EXPECT_FALSE(LoadCheatFile(path));
    EXPECT_EQ(cheats.LockCount, 1);
}

TEST_F(Cheats, BadCheatFilesLoadSafely) {
    auto entry = [](uint16_t a, uint8_t v) { return std::vector<uint8_t>{uint8_t(a), uint8_t(a >> 8), v}; };
    std::vector<uint8_t> thirty;
    for (int k = 0; k < 30; ++k) {
        auto e = entry(static_cast<uint16_t>(0x100 + k), static_cast<uint8_t>(k));
        thirty.insert(thirty.end(), e.begin(), e.end());
    }
    auto withCount = [](int32_t count, std::vector<uint8_t> body) {
        std::vector<uint8_t> out = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    auto twoAndAHalf = entry(0x10, 1);
    for (uint8_t b : entry(0x11, 2)) twoAndAHalf.push_back(b);
    twoAndAHalf.push_back(0x12);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int expectedCount;
    } cases[] = {
        {"empty", {}, 0},
        {"short count", {1, 0}, 0},
        {"negative", withCount(-1, entry(0x10, 1)), 0},
        {"huge", withCount(0x7FFFFFFF, thirty), kMaxLocks},
        {"thirty", withCount(30, thirty), kMaxLocks},
        {"shorter than its count", withCount(5, twoAndAHalf), 2},
        {"duplicates", withCount(2, [&] {
             auto d = entry(0x10, 1);
             for (uint8_t b : entry(0x10, 9)) d.push_back(b);
             return d;
         }()),
         1},
    };
    for (const auto& c : cases) {
        const std::string path = writeTempFile(std::string("bad ") + c.name + ".cht", c.bytes);
        AddLock(0x7FF, 0xEE);
        EXPECT_TRUE(LoadCheatFile(path)) << c.name;
        EXPECT_EQ(cheats.LockCount, c.expectedCount) << c.name;
    }
    EXPECT_EQ(locks(), (std::vector<std::pair<uint16_t, uint8_t>>{{0x10, 9}}));
}

TEST(CheatHex, ReadsLikeScanfHex) {
    const struct {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {{"07E", true, 0x7E}, {"1f", true, 0x1F}, {" FF", true, 0xFF}, {"0x12", true, 0x12},
                 {"", false, 0},      {"zz", false, 0},   {"9g", true, 9}};
    for (const auto& c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(parseHex(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

}  // namespace

namespace {

// kaplor-cli run --cheats: the locks hold over a headless run (seen in the state saved after it).
TEST_F(Cheats, CliRunAppliesTheLocksOfACheatFile) {
    const std::string image = writeTempFile("cli cheat.nes", [] {
        ImageSpec spec{.prg16 = 1, .chr8 = 1};
        spec.code = {{0xC000, kCopyLoop}};
        return buildImage(spec);
    }());
    const std::string cheatsFile = writeTempFile("cli.cht", {1, 0, 0, 0, 0x10, 0x00, 0x42});
    const std::string state = tempDir() + "cli cheat.st0";
    const CliResult r = runCli("run '" + image + "' --frames 3 --cheats '" + cheatsFile + "' --state-save '" + state + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    runner.close();
    ASSERT_TRUE(loadTestImage({.prg16 = 1, .chr8 = 1}, "cli cheat.nes"));
    ASSERT_TRUE(loadStateFromFile(state));
    EXPECT_EQ(mem.cpu[0x10], 0x42);
    EXPECT_EQ(mem.cpu[0x11], 0x42) << "the game did not see the locked value";

    const CliResult missing = runCli("run '" + image + "' --frames 1 --cheats '" + tempDir() + "none.cht'");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cheat file"), std::string::npos);
    EXPECT_EQ(runCli("run '" + image + "' --frames 1 --cheats").status, 2);
}

}  // namespace
