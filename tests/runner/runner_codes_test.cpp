// The runner's game codes on a program of our own: the codes file read when the game opens,
// applied to what the program reads, and written back when it closes.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/machine.h"
#include "runner/runner.h"
#include "support/test_image.h"
#include "tools/cheat.h"
#include "tools/game_code_file.h"

namespace kaplor {
namespace {

// loop: LDA #$11; STA $00; LDA $D000; STA $01; LDA $10; STA $02; JMP loop. $D000 holds $22.
std::string codesProgram() {
    test::ImageSpec spec;
    spec.code = {{0xC000, {0xA9, 0x11, 0x85, 0x00, 0xAD, 0x00, 0xD0, 0x85, 0x01, 0xA5, 0x10, 0x85, 0x02, 0x4C, 0x00, 0xC0}},
                 {0xD000, {0x22}}};
    return test::writeTempFile("codes program.nes", test::buildImage(spec));
}

struct Read {
    uint8_t ram0, ram1, ram2;
    bool operator==(const Read&) const = default;
};
Read programReads() { return {mem.cpu[0x00], mem.cpu[0x01], mem.cpu[0x02]}; }

class RunnerCodes : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = test::tempDir() + "codes folder/";
        std::filesystem::create_directories(folder_);
        settings_.batteryFiles = false;
        settings_.cheatFile = true;
        settings_.cheatDir = folder_;
        settings_.rtsDir = folder_;
        codesFile_ = folder_ + "codes program.codes";
        std::filesystem::remove(codesFile_);
    }
    std::string folder_, codesFile_;
    RunnerSettings settings_;
    FrontEnd front_;
};

TEST_F(RunnerCodes, TheCodesFileIsReadAtOpenAppliedAndWrittenAtClose) {
    const std::string image = codesProgram();
    GameCode genie;  // the operand of LDA #$11 becomes $5A
    ASSERT_TRUE(decodeGameGenie(encodeGameGenie({0xC001, 0x5A, -1}), genie));
    const std::vector<GameCode> stored = {genie, {0xD000, 0x6B, 0x22}, {0x0010, 0x99, -1}};
    ASSERT_TRUE(saveGameCodeFile(codesFile_, stored));
    Runner runner(front_);
    {
        ASSERT_EQ(runner.open(image, settings_), "");
        EXPECT_EQ(runner.codes().codes(), stored);
        for (int f = 0; f < 3; ++f) ASSERT_TRUE(runner.runFrame());
        EXPECT_EQ(programReads(), (Read{0x5A, 0x6B, 0x99}));
        // A code added while playing (as the cheat editor does) goes into the file at close.
        runner.codes().add({{0x0010, 0x44, -1}});
        ASSERT_TRUE(runner.runFrame());
        ASSERT_TRUE(runner.runFrame());
        EXPECT_EQ(mem.cpu[0x02], 0x44);
        ASSERT_TRUE(runner.close());
        std::vector<GameCode> back;
        ASSERT_TRUE(loadGameCodeFile(codesFile_, back));
        std::vector<GameCode> expected = stored;
        expected.push_back({0x0010, 0x44, -1});
        EXPECT_EQ(back, expected);
    }
    {
        // Every code removed: the file goes, and the next opening runs the program as it is.
        ASSERT_EQ(runner.open(image, settings_), "");
        runner.codes().clear();
        ASSERT_TRUE(runner.close());
        EXPECT_FALSE(std::filesystem::exists(codesFile_));
        ASSERT_EQ(runner.open(image, settings_), "");
        EXPECT_TRUE(runner.codes().codes().empty());
        for (int f = 0; f < 3; ++f) ASSERT_TRUE(runner.runFrame());
        EXPECT_EQ(mem.cpu[0x00], 0x11);
        EXPECT_EQ(mem.cpu[0x01], 0x22);
        runner.close();
    }
}

TEST_F(RunnerCodes, WithoutTheCheatFileTheCodesFileIsNeitherReadNorWritten) {
    const std::string image = codesProgram();
    ASSERT_TRUE(saveGameCodeFile(codesFile_, {{0x0010, 0x99, -1}}));
    settings_.cheatFile = false;
    Runner runner(front_);
    ASSERT_EQ(runner.open(image, settings_), "");
    EXPECT_TRUE(runner.codes().codes().empty());
    runner.codes().add({{0xC001, 0x77, -1}});
    ASSERT_TRUE(runner.runFrame());
    ASSERT_TRUE(runner.runFrame());
    EXPECT_EQ(mem.cpu[0x00], 0x77);
    ASSERT_TRUE(runner.close());
    std::vector<GameCode> back;
    ASSERT_TRUE(loadGameCodeFile(codesFile_, back));
    EXPECT_EQ(back, (std::vector<GameCode>{{0x0010, 0x99, -1}}));
}

}  // namespace
}  // namespace kaplor
