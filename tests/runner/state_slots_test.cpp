// The runner's state slots on the demo: the picture beside each state file, loads through the
// hot keys and the slot calls, and the undo of the last load.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/machine.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "persist/screenshot.h"
#include "persist/state_picture.h"
#include "runner/actions.h"
#include "runner/runner.h"
#include "support/png_info.h"
#include "support/test_image.h"
#include "video/palette.h"

namespace kaplor {
namespace {

const char* const kDemoPath = KAPLOR_ASSET_DIR "/demo.nes";

uint32_t pictureCrc() { return crc32Of(mem.frameBuffer, kFrameBufferSize); }

class StateSlots : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDemoPath)) GTEST_SKIP() << "demo program not built";
        installDirectPalette(7, {0xFF0000, 0x00FF00, 0x0000FF, 32});
        folder_ = test::tempDir() + "slots folder/";
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        RunnerSettings s;
        s.batteryFiles = false;
        s.cheatFile = false;
        s.rtsDir = folder_;
        ASSERT_EQ(runner_.open(kDemoPath, s), "");
    }
    void TearDown() override { runner_.close(); }
    void run(int frames) {
        for (int f = 0; f < frames; ++f) ASSERT_TRUE(runner_.runFrame());
    }
    // The picture a screenshot of this moment gives, as the slot picture keeps it.
    std::vector<uint32_t> pictureNow() {
        const std::string shot = folder_ + "now.png";
        EXPECT_TRUE(writeScreenshot(shot, kScreenshotWidth, kScreenshotShortHeight, installedPaletteNumber));
        return test::readPng(shot).pixels;
    }
    std::string folder_;
    FrontEnd front_;
    Runner runner_{front_};
};

TEST_F(StateSlots, EverySavedStateHasThePictureOnShowBesideIt) {
    run(60);
    // The hot key's save (slot 0) and a chosen slot's save both leave a picture.
    runner_.post(kActionSaveState);
    run(1);
    const std::vector<uint32_t> atSlot0 = pictureNow();
    const std::string state0 = runner_.emulator().saveStateFileName(0);
    ASSERT_TRUE(std::filesystem::exists(state0));
    EXPECT_EQ(std::string(runner_.log.message), "Real Time Save to " + state0);
    run(90);
    ASSERT_TRUE(runner_.saveState(3));
    const std::vector<uint32_t> atSlot3 = pictureNow();
    ASSERT_NE(atSlot0, atSlot3) << "the demo must have changed its picture between the saves";
    const struct {
        int slot;
        const std::vector<uint32_t>* picture;
    } cases[] = {{0, &atSlot0}, {3, &atSlot3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        const std::string state = runner_.emulator().saveStateFileName(c.slot);
        EXPECT_EQ(statePicturePath(state), state + ".png");
        const test::PngInfo png = test::readPng(state + ".png");
        ASSERT_TRUE(png.valid);
        EXPECT_EQ(png.width, 256);
        EXPECT_EQ(png.height, 224);
        EXPECT_EQ(png.pixels, *c.picture);
    }
    // Slots never saved have neither.
    EXPECT_FALSE(std::filesystem::exists(runner_.emulator().saveStateFileName(5) + ".png"));
    EXPECT_FALSE(runner_.saveState(10));
}

TEST_F(StateSlots, TheLastLoadIsUndoneOnceAndAFailedLoadKeepsTheUndo) {
    run(30);
    ASSERT_TRUE(runner_.saveState(2));
    run(100);
    EXPECT_FALSE(runner_.canUndoLoad());
    EXPECT_FALSE(runner_.undoLoad());
    const std::vector<uint8_t> beforeLoad = runner_.snapshot();
    run(1);
    const uint32_t nextBeforeLoad = pictureCrc();
    ASSERT_TRUE(runner_.restore(beforeLoad.data(), beforeLoad.size()));

    // The hot key loads the current slot, and the load is undoable.
    runner_.emulator().saveSlot = 2;
    runner_.perform(kActionLoadState);
    EXPECT_EQ(std::string(runner_.log.message), "Real Time Load from " + runner_.emulator().saveStateFileName(2));
    ASSERT_TRUE(runner_.canUndoLoad());
    EXPECT_NE(runner_.snapshot(), beforeLoad);
    // A load that fails (an empty slot) leaves the game and the undo as they were.
    const std::vector<uint8_t> loaded = runner_.snapshot();
    EXPECT_FALSE(runner_.loadState(7));
    EXPECT_EQ(runner_.snapshot(), loaded);
    ASSERT_TRUE(runner_.canUndoLoad());

    ASSERT_TRUE(runner_.undoLoad());
    EXPECT_EQ(runner_.snapshot(), beforeLoad);
    run(1);
    EXPECT_EQ(pictureCrc(), nextBeforeLoad);
    // Once only.
    EXPECT_FALSE(runner_.canUndoLoad());
    EXPECT_FALSE(runner_.undoLoad());

    // A second load keeps the machine from just before it, not the first one's.
    ASSERT_TRUE(runner_.loadState(2));
    run(10);
    const std::vector<uint8_t> beforeSecond = runner_.snapshot();
    ASSERT_TRUE(runner_.loadState(2));
    ASSERT_TRUE(runner_.undoLoad());
    EXPECT_EQ(runner_.snapshot(), beforeSecond);
    // Closing the game forgets the undo.
    ASSERT_TRUE(runner_.loadState(2));
    runner_.close();
    EXPECT_FALSE(runner_.canUndoLoad());
}

}  // namespace
}  // namespace kaplor
