#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/machine.h"
#include "persist/screenshot.h"
#include "support/png_info.h"
#include "support/test_image.h"
#include "video/palette.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loadTestImage({}, "shot.nes"));
        mode_ = colourMode;
        base_ = colourBase;
        colourMode = kColourModeDirect;
        dir_ = tempDir() + "shots/";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        colourMode = mode_;
        colourBase = base_;
        unloadTestImage();
    }

    static void fill(int row, uint8_t colour) {
        std::memset(mem.frameBuffer + row * kFrameBufferPitch, colour, kFrameBufferPitch);
    }
    static void setPixel(int x, int row, uint8_t value) { mem.frameBuffer[row * kFrameBufferPitch + 8 + x] = value; }
    static uint32_t rgb(int table, int colour) {
        const PaletteEntry& e = PaletteTables[table][colour];
        return (e.red << 16) | (e.green << 8) | e.blue;
    }

    std::string dir_;

private:
    int32_t mode_ = 0, base_ = 0;
};

}  // namespace

// The picture uses the first k colours of table 7 that have distinct RGB values; the PNG's
// palette holds exactly those, in colour-number order, at the smallest bit depth that fits.
TEST_F(ScreenshotTest, PaletteHoldsTheUsedColoursAtTheSmallestBitDepth) {
    std::vector<int> distinct;
    for (int c = 0; c < 64; ++c) {
        bool seen = false;
        for (int d : distinct) seen = seen || rgb(7, d) == rgb(7, c);
        if (!seen) distinct.push_back(c);
    }
    ASSERT_GE(distinct.size(), 40u);
    struct Case {
        size_t colours;
        int bitDepth;
    } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {16, 4}, {17, 8}, {40, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colours);
        // Colours listed from the highest number down, so the palette order comes from the scan.
        for (int row = 0; row < 240; ++row)
            for (int x = 0; x < 256; ++x)
                setPixel(x, row, static_cast<uint8_t>(distinct[c.colours - 1 - (x + row) % c.colours]));
        const std::string path = dir_ + "depth" + std::to_string(c.colours) + ".png";
        ASSERT_TRUE(writeScreenshot(path, 256, 240, 7));
        const PngInfo png = readPng(path);
        ASSERT_TRUE(png.valid);
        EXPECT_EQ(png.width, 256);
        EXPECT_EQ(png.height, 240);
        EXPECT_EQ(png.colourType, 3);
        EXPECT_EQ(png.bitDepth, c.bitDepth);
        EXPECT_EQ(png.interlace, 0);
        EXPECT_FALSE(png.hasTransparency);
        std::vector<uint32_t> expected;
        for (size_t i = 0; i < c.colours; ++i) expected.push_back(rgb(7, distinct[i]));
        EXPECT_EQ(png.palette, expected);
        ASSERT_EQ(png.pixels.size(), 256u * 240u);
        EXPECT_EQ(png.pixels[0], rgb(7, distinct[c.colours - 1]));
        EXPECT_EQ(png.pixels[239 * 256 + 255], rgb(7, distinct[c.colours - 1 - (255 + 239) % c.colours]));
    }
}

TEST_F(ScreenshotTest, ColoursWithTheSameRgbShareOneEntry) {
    // Table 2: 0x0A and 0x0B are both 005000; 0x0D, 0x0E and 0x0F are all black.
    const uint8_t colours[] = {0x0B, 0x0A, 0x0F, 0x0D, 0x0E, 0x30};
    for (int row = 0; row < 240; ++row)
        for (int x = 0; x < 256; ++x) setPixel(x, row, colours[x % 6]);
    const std::string path = dir_ + "shared.png";
    ASSERT_TRUE(writeScreenshot(path, 256, 224, 2));
    const PngInfo png = readPng(path);
    ASSERT_TRUE(png.valid);
    EXPECT_EQ(png.palette, (std::vector<uint32_t>{0x005000, 0x000000, 0xFFFFFF}));
    EXPECT_EQ(png.bitDepth, 2);
    ASSERT_EQ(png.pixels.size(), 256u * 224u);
    EXPECT_EQ(png.pixels[0], 0x005000u);
    EXPECT_EQ(png.pixels[1], 0x005000u);
    EXPECT_EQ(png.pixels[3], 0x000000u);
    EXPECT_EQ(png.pixels[5], 0xFFFFFFu);
}

TEST_F(ScreenshotTest, ShortPictureLeavesOutTheTopAndBottomEightLines) {
    for (int row = 0; row < 240; ++row) fill(row, row < 8 ? 0x16 : row >= 232 ? 0x2A : 0x21);
    // The eight columns on either side of the picture are not part of it.
    for (int row = 0; row < 240; ++row) {
        mem.frameBuffer[row * kFrameBufferPitch + 7] = 0x30;
        mem.frameBuffer[row * kFrameBufferPitch + 264] = 0x30;
    }
    const std::string shortPath = dir_ + "short.png";
    ASSERT_TRUE(writeScreenshot(shortPath, 256, 224, 7));
    const PngInfo s = readPng(shortPath);
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.height, 224);
    EXPECT_EQ(s.palette, std::vector<uint32_t>{rgb(7, 0x21)});
    EXPECT_EQ(s.bitDepth, 1);

    const std::string tallPath = dir_ + "tall.png";
    ASSERT_TRUE(writeScreenshot(tallPath, 256, 240, 7));
    const PngInfo t = readPng(tallPath);
    ASSERT_TRUE(t.valid);
    EXPECT_EQ(t.height, 240);
    EXPECT_EQ(t.palette, (std::vector<uint32_t>{rgb(7, 0x16), rgb(7, 0x21), rgb(7, 0x2A)}));
    ASSERT_EQ(t.pixels.size(), 256u * 240u);
    EXPECT_EQ(t.pixels[7 * 256], rgb(7, 0x16));
    EXPECT_EQ(t.pixels[8 * 256], rgb(7, 0x21));
    EXPECT_EQ(t.pixels[232 * 256 + 255], rgb(7, 0x2A));
}

TEST_F(ScreenshotTest, PaletteIndexedFrameBufferIsShiftedByTheColourBase) {
    colourMode = kColourModeIndexed;
    colourBase = 10;
    for (int row = 0; row < 240; ++row) fill(row, static_cast<uint8_t>(10 + (row < 120 ? 0x01 : 0x3C)));
    const std::string path = dir_ + "indexed.png";
    ASSERT_TRUE(writeScreenshot(path, 256, 240, 4));
    EXPECT_EQ(readPng(path).palette, (std::vector<uint32_t>{0x271B8F, 0x9FFFF3}));

    // In direct-colour mode the base is not applied, even though it keeps its last value.
    colourMode = kColourModeDirect;
    for (int row = 0; row < 240; ++row) fill(row, 0x01);
    ASSERT_TRUE(writeScreenshot(path, 256, 240, 4));
    EXPECT_EQ(readPng(path).palette, std::vector<uint32_t>{0x271B8F});
}

TEST_F(ScreenshotTest, UnwritableFolderAndBadSizesWriteNothing) {
    EXPECT_FALSE(writeScreenshot(dir_ + "missing/x.png", 256, 224, 7));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "missing"));

    for (auto [w, h] : {std::pair{256, 100}, {256, 241}, {255, 224}, {0, 0}})
        EXPECT_FALSE(writeScreenshot(dir_ + "size.png", w, h, 7));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "size.png"));
    // Whatever bytes the frame buffer holds, the picture stays inside the palette.
    for (int row = 0; row < 240; ++row) fill(row, static_cast<uint8_t>(0xC0 + row));
    EXPECT_TRUE(writeScreenshot(dir_ + "junk.png", 256, 240, 99));
    std::vector<uint32_t> distinct;
    for (int c = 0; c < 64; ++c)
        if (std::find(distinct.begin(), distinct.end(), rgb(7, c)) == distinct.end()) distinct.push_back(rgb(7, c));
    EXPECT_EQ(readPng(dir_ + "junk.png").palette, distinct);
    // Nothing left behind by the atomic writes.
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(e.path().extension(), ".png") << e.path();
}
