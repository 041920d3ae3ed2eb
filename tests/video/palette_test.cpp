#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/rom_image.h"
#include "ppu/ppu.h"
#include "support/test_image.h"
#include "video/palette.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

// Keeps the process-wide palette state of every test to itself.
class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        tables_ = PaletteTables;
        std::memcpy(lut_, ColourLut, sizeof lut_);
        std::memcpy(colours_, PaletteColours, sizeof colours_);
        base_ = colourBase;
        mode_ = colourMode;
        format_ = pixelFormat;
        installed_ = installedPaletteNumber;
    }
    void TearDown() override {
        PaletteTables = tables_;
        std::memcpy(ColourLut, lut_, sizeof lut_);
        std::memcpy(PaletteColours, colours_, sizeof colours_);
        colourBase = base_;
        colourMode = mode_;
        pixelFormat = format_;
        installedPaletteNumber = installed_;
    }

    static uint32_t rgbOf(const PaletteEntry& e) { return (e.red << 16) | (e.green << 8) | e.blue; }

    static std::vector<uint8_t> readAll(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

private:
    PaletteTableSet tables_;
    uint8_t lut_[64];
    uint8_t colours_[32];
    int32_t base_, mode_, installed_;
    PixelFormat format_;
};

}  // namespace

// CRC-32 of each table's 192 RGB bytes, computed with a separate script from the printed tables,
// plus two entries per table read off by hand: a typo in any of the 640 colours shows here.
TEST_F(PaletteTest, BuiltInTablesMatchThePrintedValues) {
    struct Case {
        int table;
        uint32_t crc;
        int colourA;
        uint32_t rgbA;
        int colourB;
        uint32_t rgbB;
    } cases[] = {
        {2, 0x378D09BE, 0x07, 0x550000, 0x3B, 0xAAFFAA}, {3, 0x4ECD1E47, 0x00, 0x949494, 0x3D, 0xF4D4F4},
        {4, 0x4E064AFB, 0x01, 0x271B8F, 0x2B, 0x58F898}, {5, 0xDC5E1D16, 0x1F, 0x404040, 0x3E, 0xC0C0C0},
        {6, 0xD7167190, 0x10, 0xE7D5C4, 0x27, 0xF78C00}, {7, 0x34C12540, 0x0C, 0x004358, 0x35, 0xFBA7C3},
        {8, 0xE3B976D8, 0x0C, 0x004080, 0x3D, 0x808080}, {9, 0xBC4051B4, 0x01, 0x2C2C2C, 0x3D, 0xDFDFDF},
        {10, 0x6DD2739E, 0x01, 0xFFA347, 0x1F, 0x472BBF}, {11, 0xE2E79ADF, 0x00, 0x626A00, 0x3F, 0x004000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        uint8_t rgb[192];
        for (int i = 0; i < 64; ++i) {
            const PaletteEntry& e = PaletteTables[c.table][i];
            rgb[3 * i] = e.red;
            rgb[3 * i + 1] = e.green;
            rgb[3 * i + 2] = e.blue;
            EXPECT_EQ(e.flags, 0);
            EXPECT_EQ(rgbOf(e), builtInColour(c.table, i));
        }
        EXPECT_EQ(crc32Of(rgb, sizeof rgb), c.crc);
        EXPECT_EQ(rgbOf(PaletteTables[c.table][c.colourA]), c.rgbA);
        EXPECT_EQ(rgbOf(PaletteTables[c.table][c.colourB]), c.rgbB);
    }
    for (int t : {0, 1})
        for (const PaletteEntry& e : PaletteTables[t]) EXPECT_EQ(rgbOf(e), 0u) << "user table " << t;
}

TEST_F(PaletteTest, PaletteNumberOutsideTheTablesFallsBackToTheDefault) {
    for (int n : {0, 1, 7, 11}) EXPECT_EQ(validPaletteNumber(n), n);
    for (int n : {-1, 12, 1000}) EXPECT_EQ(validPaletteNumber(n), kDefaultPaletteNumber);
}

TEST_F(PaletteTest, SavedTableLoadsBackAsAnExactCopyWithoutFlags) {
    PaletteTables[7][3].flags = 4;  // flags never reach files
    const std::string path = tempDir() + "seven.pal";
    ASSERT_TRUE(writePaletteFile(path, 7));
    const std::vector<uint8_t> bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 192u);
    EXPECT_EQ(bytes[0x35 * 3], 0xFB);
    EXPECT_EQ(bytes[0x35 * 3 + 1], 0xA7);
    EXPECT_EQ(bytes[0x35 * 3 + 2], 0xC3);

    PaletteTables[0][5].flags = 9;
    ASSERT_TRUE(readPaletteFile(path, 0));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(rgbOf(PaletteTables[0][i]), rgbOf(PaletteTables[7][i])) << i;
    EXPECT_EQ(PaletteTables[0][5].flags, 9);  // reading leaves flag bytes alone
}

TEST_F(PaletteTest, ShortLongAndMissingPaletteFiles) {
    for (auto& e : PaletteTables[1]) e = {1, 2, 3, 0};
    // 10 bytes: three whole colours; the fourth colour's lone byte is ignored.
    std::vector<uint8_t> shortFile = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40};
    ASSERT_TRUE(readPaletteFile(writeTempFile("short.pal", shortFile), 1));
    EXPECT_EQ(rgbOf(PaletteTables[1][0]), 0x0A0B0Cu);
    EXPECT_EQ(rgbOf(PaletteTables[1][2]), 0x1E1F20u);
    EXPECT_EQ(rgbOf(PaletteTables[1][3]), 0x010203u);
    EXPECT_EQ(rgbOf(PaletteTables[1][63]), 0x010203u);

    // A long file gives its first 64 colours and nothing beyond.
    std::vector<uint8_t> longFile(1000);
    for (size_t i = 0; i < longFile.size(); ++i) longFile[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(readPaletteFile(writeTempFile("long.pal", longFile), 1));
    EXPECT_EQ(rgbOf(PaletteTables[1][63]), (189u << 16) | (190u << 8) | 191u);
    EXPECT_EQ(rgbOf(PaletteTables[2][0]), 0x686868u);

    const PaletteTable before = PaletteTables[1];
    EXPECT_FALSE(readPaletteFile(tempDir() + "no-such.pal", 1));
    EXPECT_FALSE(readPaletteFile(writeTempFile("empty.pal", {}), 1));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(rgbOf(PaletteTables[1][i]), rgbOf(before[i]));
    EXPECT_FALSE(readPaletteFile(tempDir() + "short.pal", 12));
    EXPECT_FALSE(writePaletteFile(tempDir() + "no-such-folder/x.pal", 7));
}

TEST_F(PaletteTest, UserPalettesComeFromTheirFilesInTheFolder) {
    const std::string folder = tempDir() + "userpal/";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(writePaletteFile(folder + "user0.pal", 4));
    std::filesystem::remove(folder + "user1.pal");
    loadUserPalettes(folder);
    EXPECT_EQ(rgbOf(PaletteTables[0][0x01]), 0x271B8Fu);
    EXPECT_EQ(rgbOf(PaletteTables[1][0x01]), 0u);  // no user1.pal: still black

    setPaletteComponent(1, 0x20, 0, 0xAB);
    setPaletteComponent(1, 0x20, 2, 0xCD);
    saveUserPalettes(folder);
    const std::vector<uint8_t> user1 = readAll(folder + "user1.pal");
    ASSERT_EQ(user1.size(), 192u);
    EXPECT_EQ(user1[0x20 * 3], 0xAB);
    EXPECT_EQ(user1[0x20 * 3 + 1], 0x00);
    EXPECT_EQ(user1[0x20 * 3 + 2], 0xCD);
}

TEST_F(PaletteTest, EditingChangesOnlyTheUserTables) {
    copyPalette(9, 1);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(rgbOf(PaletteTables[1][i]), builtInColour(9, i));
    copyPalette(1, 5);  // built-in tables are never a copy target
    setPaletteComponent(7, 0, 0, 0x12);
    setPaletteComponent(0, 64, 0, 0x12);
    setPaletteComponent(0, -1, 0, 0x12);
    setPaletteComponent(0, 0, 3, 0x12);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(rgbOf(PaletteTables[5][i]), builtInColour(5, i));
    EXPECT_EQ(rgbOf(PaletteTables[7][0]), 0x7F7F7Fu);
    EXPECT_EQ(rgbOf(PaletteTables[0][0]), 0u);
    setPaletteComponent(0, 63, 1, 0x77);
    EXPECT_EQ(rgbOf(PaletteTables[0][63]), 0x007700u);
}

TEST_F(PaletteTest, RgbToPixelTakesTheTopBitsOfEachChannel) {
    struct Case {
        PixelFormat format;
        uint32_t rgb;
        uint32_t pixel;
    } cases[] = {
        {{0xF800, 0x07E0, 0x001F, 16}, 0xFFFFFF, 0xFFFF},
        {{0xF800, 0x07E0, 0x001F, 16}, 0x7F7F7F, 0x7BEF},
        {{0xF800, 0x07E0, 0x001F, 16}, 0x000000, 0x0000},
        {{0x7C00, 0x03E0, 0x001F, 16}, 0xFFFFFF, 0x7FFF},
        {{0x7C00, 0x03E0, 0x001F, 16}, 0x80C040, 0x4308},
        {{0xFF0000, 0x00FF00, 0x0000FF, 32}, 0x123456, 0x123456},
        {{0x0000FF, 0x00FF00, 0xFF0000, 24}, 0x123456, 0x563412},
        // 10-bit channels take the component in their top eight bits.
        {{0x3FF00000, 0x000FFC00, 0x000003FF, 32}, 0xFF0180, 0x3FC00000 | (0x01 << 12) | (0x80 << 2)},
    };
    for (const Case& c : cases) {
        pixelFormat = c.format;
        EXPECT_EQ(rgbToPixel(c.rgb >> 16, (c.rgb >> 8) & 0xFF, c.rgb & 0xFF), c.pixel) << std::hex << c.rgb;
    }
}

TEST_F(PaletteTest, PixelMasksHalveAndQuarterEveryChannelWithoutCarry) {
    struct Case {
        PixelFormat format;
        uint32_t half, quarter, low;
    } cases[] = {
        {{0xF800, 0x07E0, 0x001F, 16}, 0xF7DE, 0xE79C, 0x0821},
        {{0x7C00, 0x03E0, 0x001F, 16}, 0x7BDE, 0x739C, 0x0421},
    };
    for (const Case& c : cases) {
        pixelFormat = c.format;
        computePixelMasks();
        EXPECT_EQ(pixelMasks.halfMask, c.half);
        EXPECT_EQ(pixelMasks.quarterMask, c.quarter);
        EXPECT_EQ(pixelMasks.lowBitMask, c.low);
        EXPECT_EQ(pixelMasks.halfMask2, c.half * 0x10001u);
        EXPECT_EQ(pixelMasks.quarterMask2, c.quarter * 0x10001u);
        EXPECT_EQ(pixelMasks.lowBitMask4, (uint64_t{c.low * 0x10001u} << 32) | (c.low * 0x10001u));
        EXPECT_EQ(pixelMasks.halfMask4, (uint64_t{c.half * 0x10001u} << 32) | (c.half * 0x10001u));

        // Halving a packed pair of pixels halves every channel of both.
        const uint32_t masks[3] = {c.format.redMask, c.format.greenMask, c.format.blueMask};
        for (uint32_t a = 0; a < 0x10000; a += 0x0131) {
            const uint32_t b = 0xFFFF - a;
            const uint32_t pair = (a << 16) | b;
            const uint32_t halved = (pair & pixelMasks.halfMask2) >> 1;
            const uint32_t quartered = (pair & pixelMasks.quarterMask2) >> 2;
            for (uint32_t m : masks) {
                const int s = std::countr_zero(m);
                for (int px = 0; px < 2; ++px) {
                    const uint32_t src = px ? a : b;
                    const uint32_t got = (px ? halved >> 16 : halved & 0xFFFF);
                    const uint32_t gotQ = (px ? quartered >> 16 : quartered & 0xFFFF);
                    ASSERT_EQ((got & m) >> s, ((src & m) >> s) >> 1) << std::hex << a;
                    ASSERT_EQ((gotQ & m) >> s, ((src & m) >> s) >> 2) << std::hex << a;
                }
            }
        }
    }
}

TEST_F(PaletteTest, IndexedDisplayPutsTheColoursAfterTheLowReservedEntries) {
    PaletteEntry system[256];
    for (int i = 0; i < 256; ++i) system[i] = {static_cast<uint8_t>(i), 1, 2, 7};
    PaletteEntry logical[256];
    installIndexedPalette(3, system, 20, logical);

    EXPECT_EQ(colourMode, kColourModeIndexed);
    EXPECT_EQ(colourBase, 10);
    EXPECT_EQ(ColourLut[0x00], 10);
    EXPECT_EQ(ColourLut[0x0F], 25);
    EXPECT_EQ(ColourLut[0x3F], 73);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(logical[i].red, i);
        EXPECT_EQ(logical[i].flags, 0);
    }
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(rgbOf(logical[10 + i]), builtInColour(3, i));
        EXPECT_EQ(logical[10 + i].flags, 4);
        EXPECT_EQ(PaletteTables[3][i].flags, 4);
    }
    EXPECT_EQ(logical[74].red, 74);
    EXPECT_EQ(logical[74].flags, 7);  // between the colours and the top system entries: as the system had it
    EXPECT_EQ(logical[245].flags, 7);
    for (int i = 246; i < 256; ++i) {
        EXPECT_EQ(logical[i].red, i);
        EXPECT_EQ(logical[i].flags, 0);
    }
    EXPECT_EQ(frameBufferColourOffset(), 10);
}

TEST_F(PaletteTest, ScreenWithoutStaticColoursStartsTheColoursAtEntryZero) {
    PaletteEntry logical[256];
    installIndexedPalette(7, nullptr, 20, logical);
    EXPECT_EQ(colourBase, 0);
    EXPECT_EQ(colourMode, kColourModeIndexed);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(ColourLut[i], i);
        EXPECT_EQ(rgbOf(logical[i]), builtInColour(7, i));
    }
    EXPECT_EQ(rgbOf(logical[64]), 0u);
    // An out-of-range reserved count cannot push the colours past the end of the palette.
    PaletteEntry system[256] = {};
    installIndexedPalette(7, system, 1000, logical);
    EXPECT_EQ(colourBase + 63, ColourLut[63]);
    EXPECT_LE(ColourLut[63] + colourBase, 255);
}

TEST_F(PaletteTest, SwitchingDisplaysKeepsThePictureColours) {
    PaletteEntry system[256] = {};
    PaletteEntry logical[256];
    installIndexedPalette(7, system, 20, logical);
    // The game wrote its palette while the 8-bit display was current.
    for (int i = 0; i < 32; ++i) PaletteColours[i] = ColourLut[(i * 7) & 0x3F];

    installDirectPalette(7, {0xF800, 0x07E0, 0x001F, 16});
    EXPECT_EQ(colourMode, kColourModeDirect);
    EXPECT_EQ(frameBufferColourOffset(), 0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(ColourLut[i], i);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(PaletteColours[i], (i * 7) & 0x3F) << i;
    EXPECT_EQ(DirectColour16[0x00], 0x7BEF);  // 7F7F7F
    EXPECT_EQ(DirectColour16[0x30], 0xFFFF);
    EXPECT_EQ(pixelMasks.halfMask, 0xF7DEu);

    installIndexedPalette(7, system, 40, logical);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(PaletteColours[i], 20 + ((i * 7) & 0x3F)) << i;
    installDirectPalette(2, {0xFF0000, 0x00FF00, 0x0000FF, 32});
    for (int i = 0; i < 32; ++i) EXPECT_EQ(PaletteColours[i], (i * 7) & 0x3F) << i;
    EXPECT_EQ(DirectColour32[0x00], 0x686868u);
    EXPECT_EQ(DirectColour32[0x3B], 0xAAFFAAu);
}

TEST_F(PaletteTest, UserPaletteNeverLoadedShowsBlack) {
    installDirectPalette(0, {0xFF0000, 0x00FF00, 0x0000FF, 32});
    for (int i = 0; i < 64; ++i) EXPECT_EQ(DirectColour32[i], 0u);
    EXPECT_EQ(installedPaletteNumber, 0);
    installDirectPalette(99, {0xFF0000, 0x00FF00, 0x0000FF, 32});  // falls back to table 7
    EXPECT_EQ(DirectColour32[0x0C], 0x004358u);
    EXPECT_EQ(installedPaletteNumber, 7);
}

// Emphasis dims the channels that are not emphasised, to 191/256 of their value; the tables of
// a direct-colour palette hold every set, set 0 being the plain colours.
TEST_F(PaletteTest, EmphasisDimsTheOtherChannels) {
    struct Case {
        uint8_t value;
        int set, own;
        uint8_t expected;
    } cases[] = {
        {200, 0, 1, 200}, {200, 1, 1, 200}, {200, 2, 1, 149}, {200, 4, 1, 149},
        {200, 6, 1, 149}, {200, 7, 4, 149}, {200, 3, 4, 149}, {255, 3, 2, 190},
        {0, 7, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(emphasisChannel(c.value, c.set, c.own), c.expected) << int(c.value) << " set " << c.set << " own " << c.own;
    installDirectPalette(7, {0xFF0000, 0x00FF00, 0x0000FF, 32});
    for (int i = 0; i < kPaletteColours; ++i) ASSERT_EQ(EmphasisColour32[0][i], DirectColour32[i]) << i;
    const PaletteEntry white = PaletteTables[7][0x30];
    EXPECT_EQ(EmphasisColour32[1][0x30], rgbToPixel(white.red, emphasisChannel(white.green, 1, 2), emphasisChannel(white.blue, 1, 4)));
    EXPECT_NE(EmphasisColour32[1][0x30], DirectColour32[0x30]);
}
