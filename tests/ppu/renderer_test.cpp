#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

#include "ppu/ppu_fixture.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

// Palette entry e (not a multiple of 4) holds colour 0x20 + e; the backdrop holds 0x20.
uint8_t bgPixel(int palette, int value) { return px(0x20 + palette * 4 + value); }
uint8_t spritePixel(int palette, int value) { return px(0x30 + palette * 4 + value); }
const uint8_t kBackdrop = px(0x20);
const uint8_t kBlack = px(0x0F);

constexpr uint16_t kSpriteTable = 0x1000;

class Renderer : public PpuTest {
protected:
    void SetUp() override {
        PpuTest::SetUp();
        for (int e = 1; e < 32; ++e)
            if (e % 4) setPalette(e, static_cast<uint8_t>(0x20 + e));
        setPalette(0, 0x20);
        for (int i = 0; i < 64; ++i) setSprite(i, 0xF0, 0, 0, 0);  // below the picture
        reg(0x2000, 0x08);  // sprites from $1000, background from $0000
        reg(0x2001, 0x1E);
        // Sprite tiles: 1 solid colour 1, 2 solid colour 2, 3 solid colour 3, 4 left half colour 1.
        for (int v = 1; v <= 3; ++v) solidTile(kSpriteTable, v, v);
        halfTile(kSpriteTable, 4, 1);
        // Background tiles: 0 empty, 1-3 solid, 4 left half colour 1.
        for (int v = 1; v <= 3; ++v) solidTile(0, v, v);
        halfTile(0, 4, 1);
    }

    static void setSprite(int i, uint8_t y, uint8_t tile, uint8_t attr, uint8_t x) {
        uint8_t* s = mem.spriteRam + 4 * i;
        s[0] = y;
        s[1] = tile;
        s[2] = attr;
        s[3] = x;
    }
    static void tileRows(uint16_t table, int tile, const std::array<uint8_t, 8>& low,
                         const std::array<uint8_t, 8>& high) {
        for (int r = 0; r < 8; ++r) {
            mem.ppu[table + tile * 16 + r] = low[r];
            mem.ppu[table + tile * 16 + 8 + r] = high[r];
        }
    }
    static void solidTile(uint16_t table, int tile, int value) {
        const uint8_t lo = (value & 1) ? 0xFF : 0, hi = (value & 2) ? 0xFF : 0;
        tileRows(table, tile, {lo, lo, lo, lo, lo, lo, lo, lo}, {hi, hi, hi, hi, hi, hi, hi, hi});
    }
    static void halfTile(uint16_t table, int tile, int value) {
        const uint8_t lo = (value & 1) ? 0xF0 : 0, hi = (value & 2) ? 0xF0 : 0;
        tileRows(table, tile, {lo, lo, lo, lo, lo, lo, lo, lo}, {hi, hi, hi, hi, hi, hi, hi, hi});
    }
    // Every tile row of nametable area `area` shows `tile` in column `col`.
    static void fillColumn(int area, int col, uint8_t tile) {
        for (int row = 0; row < 30; ++row) mem.ppu[0x2000 + area * 0x400 + row * 32 + col] = tile;
    }

    static uint8_t pixel(int line, int x) { return mem.frameBuffer[line * kFrameBufferPitch + 8 + x]; }
    static std::vector<uint8_t> pixels(int line, int x0, int count) {
        const uint8_t* p = mem.frameBuffer + line * kFrameBufferPitch + 8 + x0;
        return {p, p + count};
    }

    // A frame from its start up to and including `line`.
    static void drawTo(int line) {
        ppuStartFrame();
        for (int l = 0; l <= line; ++l) ppuDrawLine(l);
    }
};

TEST_F(Renderer, BackgroundMatchesTheScrollModel) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 0x2000; ++i) mem.ppu[i] = static_cast<uint8_t>(rng());
    for (int i = 0; i < 0x800; ++i) mem.ppu[0x2000 + i] = static_cast<uint8_t>(rng());
    reg(0x2001, 0x0A);  // background only, columns 0-7 shown

    struct Case {
        int fx, cx, cy, fy, slot, table;
    } const cases[] = {
        {0, 0, 0, 0, 0, 0},     {3, 0, 4, 2, 0, 0},       {3, 5, 13, 7, 1, 0},  {7, 31, 29, 3, 2, 0x10},
        {5, 17, 30, 6, 3, 0x10}, {1, 12, 31, 1, 1, 0x10},
    };
    // The same picture whether a board watches the fetches or not, and with the pattern
    // windows scattered over pattern memory instead of in order.
    enum Variant { kPlain, kWatched, kScattered };
    for (Variant variant : {kPlain, kWatched, kScattered}) {
        hooks.onPpuAddress = variant == kWatched ? recordPpuAddress : nullptr;
        for (int k = 0; k < 8; ++k) mapChrRam1(k, variant == kScattered ? (k * 5 + 3) & 7 : k);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "variant " << variant << " fx " << c.fx << " cx " << c.cx
                                            << " cy " << c.cy << " slot " << c.slot);
            reg(0x2000, static_cast<uint8_t>(c.table | c.slot));
            readReg(0x2002);
            reg(0x2005, static_cast<uint8_t>(c.cx * 8 + c.fx));
            reg(0x2005, 0);
            // The vertical half of the render address is only reloaded at the frame start.
            const auto vertical = static_cast<uint16_t>((c.fy << 12) | ((c.slot & 2) << 10) | (c.cy << 5));
            state.renderAddr = vertical;
            ppuDrawLine(100);

            const int table = c.table ? 0x1000 : 0;
            auto patternByte = [](int a) { return ppuMap.pattern[a >> 10][a & 0x3FF]; };
            for (int x = 0; x < 256; ++x) {
                const int sx = x + c.fx + c.cx * 8;  // position in the two side-by-side nametables
                const int n = (sx >= 256) ? (c.slot ^ 1) : c.slot;
                const int col = (sx >> 3) & 31;
                const uint8_t* nt = ppuMap.nametable[n];
                const int a = table + nt[c.cy * 32 + col] * 16 + c.fy;
                const int bit = 7 - (sx & 7);
                const int value = ((patternByte(a) >> bit) & 1) | (((patternByte(a + 8) >> bit) & 1) << 1);
                const int attr = nt[0x3C0 + (c.cy / 4) * 8 + col / 4];
                const int palette = (attr >> ((c.cy & 2) * 2 + (col & 2))) & 3;
                const uint8_t expected = value ? bgPixel(palette, value) : kBackdrop;
                ASSERT_EQ(pixel(100, x), expected) << "x " << x;
            }
            EXPECT_EQ(state.renderAddr, ppuFineYStep(vertical | (state.tempAddr & 0x041F)));
        }
    }
}

TEST_F(Renderer, TheLastPixelsComeFromTheAdjacentNametable) {
    reg(0x2001, 0x0A);
    // Area 0 (slot 0): column 5 solid 1, all others solid 2. Area 1 (slot 1): column 5 solid 3,
    // column 0 left half, all others empty.
    for (int c = 0; c < 32; ++c) {
        fillColumn(0, c, c == 5 ? 1 : 2);
        fillColumn(1, c, c == 5 ? 3 : (c == 0 ? 4 : 0));
    }
    struct Case {
        int cx;
        std::vector<uint8_t> last;  // pixels 252-255
    } const cases[] = {
        // fx 3, cx 0: tile 32 is column 0 of slot 1 at pixels 253-260.
        {0, {bgPixel(0, 2), bgPixel(0, 1), bgPixel(0, 1), bgPixel(0, 1)}},
        // fx 3, cx 5: tile 32 is column 5 of slot 1.
        {5, {kBackdrop, bgPixel(0, 3), bgPixel(0, 3), bgPixel(0, 3)}},
    };
    for (const Case& c : cases) {
        readReg(0x2002);
        reg(0x2005, static_cast<uint8_t>(c.cx * 8 + 3));
        reg(0x2005, 0);
        drawTo(20);
        EXPECT_EQ(pixels(20, 252, 4), c.last) << "cx " << c.cx;
        EXPECT_EQ(pixel(20, 0), c.cx == 5 ? bgPixel(0, 1) : bgPixel(0, 2)) << "cx " << c.cx;
    }
}

TEST_F(Renderer, ColourChangesShowOnTheNextLine) {
    reg(0x2001, 0x0A);
    fillColumn(0, 0, 1);
    fillColumn(0, 1, 0);
    drawTo(10);
    EXPECT_EQ(pixel(10, 0), bgPixel(0, 1));
    EXPECT_EQ(pixel(10, 8), kBackdrop);

    setPalette(1, 0x11);
    setPalette(0, 0x12);
    setAddress(0);  // the data-port address is also the render address
    ppuDrawLine(11);
    EXPECT_EQ(pixel(11, 0), px(0x11));
    EXPECT_EQ(pixel(11, 8), px(0x12));

    // A new colour table arrives through the rebuild, or the table is cleared by a reset.
    for (int i = 0; i < 64; ++i) ColourLut[i] = static_cast<uint8_t>(i);
    ppuRebuildPaletteColours();
    ppuDrawLine(12);
    EXPECT_EQ(pixel(12, 0), 0x11);
    EXPECT_EQ(pixel(12, 8), 0x12);
    std::memset(PaletteColours, 0, sizeof PaletteColours);
    ppuDrawLine(13);
    EXPECT_EQ(pixel(13, 0), 0);
}

TEST_F(Renderer, SpritePriority) {
    fillColumn(0, 2, 4);   // pixels 16-19 opaque background, 20-23 transparent
    fillColumn(0, 10, 3);  // pixels 80-87 opaque
    fillColumn(0, 11, 3);  // pixels 88-95 opaque
    setSprite(0, 49, 2, 0x21, 16);  // behind, palette 1, covers 16-23
    setSprite(1, 49, 3, 0x02, 20);  // front, palette 2, covers 20-27
    setSprite(2, 49, 1, 0x00, 40);  // two front sprites: the lower index wins
    setSprite(3, 49, 1, 0x03, 44);
    setSprite(4, 49, 4, 0x00, 60);  // front, opaque at 60-63 only
    setSprite(5, 49, 2, 0x21, 62);  // behind: shows through sprite 4's transparent half
    setSprite(6, 49, 4, 0x00, 80);  // front half over opaque background
    setSprite(7, 49, 1, 0x20, 88);  // behind opaque background: hidden
    drawTo(50);

    std::vector<uint8_t> expected(100, kBackdrop);
    auto span = [&](int from, int to, uint8_t v) {
        for (int x = from; x <= to; ++x) expected[x] = v;
    };
    span(16, 19, bgPixel(0, 1));      // background over the behind sprite
    span(20, 23, spritePixel(1, 2));  // behind sprite 0 hides front sprite 1 where opaque
    span(24, 27, spritePixel(2, 3));
    span(40, 47, spritePixel(0, 1));
    span(48, 51, spritePixel(3, 1));
    span(60, 63, spritePixel(0, 1));
    span(64, 69, spritePixel(1, 2));
    span(80, 83, spritePixel(0, 1));
    span(84, 95, bgPixel(0, 3));
    EXPECT_EQ(pixels(50, 0, 100), expected);
}

TEST_F(Renderer, LeftColumnClipping) {
    // Background column 0 opaque at pixels 1-5; sprite 0 behind at 0-1; sprite 1 in front at 4-11.
    tileRows(0, 5, {0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C}, {});
    tileRows(kSpriteTable, 5, {0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0}, {});
    fillColumn(0, 0, 5);
    setSprite(0, 29, 5, 0x21, 0);
    setSprite(1, 29, 2, 0x02, 4);

    const uint8_t B = bgPixel(0, 1), S = spritePixel(1, 1), F = spritePixel(2, 2), D = kBackdrop, K = kBlack;
    struct Case {
        uint8_t mask;
        std::vector<uint8_t> left;  // pixels 0-8
    } const cases[] = {
        {0x1E, {S, B, B, B, F, F, F, F, F}},
        {0x1A, {S, B, B, B, B, B, F, F, F}},  // background left, sprites not: background covers them
        {0x1C, {K, K, K, K, F, F, F, F, F}},  // only front sprites, black elsewhere
        {0x18, {K, K, K, K, K, K, K, K, F}},
        {0x10, {S, S, D, D, F, F, F, F, F}},  // background off: the clipping bits do nothing
        {0x16, {S, S, D, D, F, F, F, F, F}},
        {0x08, {K, K, K, K, K, K, K, K, D}},
        {0x0A, {D, B, B, B, B, B, D, D, D}},
        {0x0C, {K, K, K, K, K, K, K, K, D}},
        {0x00, {D, D, D, D, D, D, D, D, D}},
    };
    for (const Case& c : cases) {
        reg(0x2001, c.mask);
        drawTo(30);
        EXPECT_EQ(pixels(30, 0, 9), c.left) << "mask " << std::hex << int(c.mask);
    }
}

TEST_F(Renderer, SpriteZeroHit) {
    // Tile 6: one opaque pixel in rows 1 and 7 only.
    tileRows(kSpriteTable, 6, {0, 1, 0, 0, 0, 0, 0, 1}, {});
    fillColumn(0, 6, 3);
    struct Case {
        const char* name;
        uint8_t mask, tile, attr, x;
        int sprite1Tile;  // an opaque sprite 1 on the same line, or -1
        bool hitFirstRow, hitSecondRow;
    } const cases[] = {
        {"background off", 0x10, 1, 0, 50, -1, true, true},
        {"behind opaque background", 0x1E, 1, 0x20, 48, -1, true, true},
        {"clipped left column", 0x18, 1, 0, 0, -1, true, true},
        {"at x 255", 0x1E, 1, 0, 255, -1, true, true},
        {"transparent first row", 0x1E, 6, 0, 100, -1, false, true},
        {"flipped away", 0x1E, 6, 0x80, 100, -1, true, false},
        {"sprites off", 0x0A, 1, 0, 50, -1, false, false},
        {"only sprite 1 opaque", 0x1E, 0, 0, 50, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reg(0x2001, c.mask);
        setSprite(0, 59, c.tile, c.attr, c.x);
        setSprite(1, c.sprite1Tile >= 0 ? 59 : 0xF0, static_cast<uint8_t>(c.sprite1Tile), 0, c.x);
        mem.cpu[0x2002] = 0;
        drawTo(59);
        EXPECT_EQ(status() & 0x40, 0);
        ppuDrawLine(60);
        EXPECT_EQ((status() & 0x40) != 0, c.hitFirstRow);
        mem.cpu[0x2002] = 0;
        ppuDrawLine(61);
        EXPECT_EQ((status() & 0x40) != 0, c.hitSecondRow);
        if (c.hitSecondRow) {
            for (int l = 62; l < 100; ++l) ppuDrawLine(l);
            EXPECT_NE(status() & 0x40, 0) << "the renderer never clears the hit";
        }
    }
}

TEST_F(Renderer, EightSpritesOnALineSetTheOverflowBit) {
    for (int tall = 0; tall < 2; ++tall) {
        reg(0x2000, tall ? 0x28 : 0x08);
        for (int n : {7, 8, 9}) {
            SCOPED_TRACE(testing::Message() << n << " sprites, tall " << tall);
            for (int i = 0; i < 64; ++i) setSprite(i, 0xF0, 0, 0, 0);
            // Transparent sprites count too; a sprite elsewhere does not.
            for (int i = 0; i < n; ++i) setSprite(i + 1, 19, 0, 0, static_cast<uint8_t>(i * 20));
            setSprite(0, 100, 1, 0, 0);
            mem.cpu[0x2002] = 0x20;
            drawTo(19);
            EXPECT_EQ(status() & 0x20, 0);
            ppuDrawLine(20);
            EXPECT_EQ((status() & 0x20) != 0, n >= 8);
            for (int l = 21; l <= 27; ++l) ppuDrawLine(l);
            EXPECT_EQ((status() & 0x20) != 0, n >= 8);
            ppuDrawLine(28);  // 8x8 sprites have left the line, 8x16 have not
            EXPECT_EQ((status() & 0x20) != 0, n >= 8 && tall);
            for (int l = 29; l <= 36; ++l) ppuDrawLine(l);
            EXPECT_EQ(status() & 0x20, 0);
        }
    }
}

TEST_F(Renderer, SpritesBelowThePictureDoNotWrapToTheTop) {
    // Y 239-255 put a sprite's rows on lines 240-271: none of them may show on lines 0-15, where
    // a row counted modulo 256 would land. Opaque bytes wherever such a row could be fetched.
    std::memset(mem.ppu + 0x0800, 0xFF, 0x800);
    for (int i = 0; i < 17; ++i)
        setSprite(i, static_cast<uint8_t>(239 + i), 1, 0, static_cast<uint8_t>(8 * i));
    setSprite(0, 255, 1, 0, 0);
    reg(0x2001, 0x1E);
    reg(0x2000, 0x28);  // 8x16: rows as far down as Y + 16
    mem.cpu[0x2002] = 0;
    ppuStartFrame();
    for (int line = 0; line <= 16; ++line) {
        ppuDrawLine(line);
        EXPECT_EQ(status(), 0) << "line " << line;
        EXPECT_EQ(pixels(line, 0, 256), std::vector<uint8_t>(256, kBackdrop)) << "line " << line;
    }
}

TEST_F(Renderer, EightSpriteLimitOption) {
    // Nine sprites on line 70 (index 3 is elsewhere), each in its own 16-pixel column.
    const int onLine[] = {0, 1, 2, 4, 5, 6, 7, 8, 9};
    for (int k = 0; k < 9; ++k)
        setSprite(onLine[k], 69, 1, static_cast<uint8_t>(k & 3), static_cast<uint8_t>(16 * k));
    setSprite(3, 150, 1, 0, 200);
    reg(0x2001, 0x16);
    for (bool limit : {false, true}) {
        ppuSetOptions(limit, true);
        mem.cpu[0x2002] = 0;
        drawTo(70);
        for (int k = 0; k < 9; ++k) {
            const uint8_t expected = (limit && k == 8) ? kBackdrop : spritePixel(k & 3, 1);
            EXPECT_EQ(pixel(70, 16 * k + 3), expected) << "limit " << limit << " sprite " << onLine[k];
        }
        EXPECT_NE(status() & 0x20, 0);
    }
}

TEST_F(Renderer, TallSprites) {
    // Table $1000: tile $12 has a colour-1 dot at column r of row r, tile $13 a colour-2 dot.
    // Decoys in table 0 and tile $14 catch a wrong table or tile.
    std::array<uint8_t, 8> dots{}, none{};
    for (int r = 0; r < 8; ++r) dots[r] = static_cast<uint8_t>(0x80 >> r);
    tileRows(kSpriteTable, 0x12, dots, none);
    tileRows(kSpriteTable, 0x13, none, dots);
    solidTile(0, 0x12, 3);
    solidTile(0, 0x13, 3);
    solidTile(kSpriteTable, 0x14, 3);
    reg(0x2000, 0x20);  // 8x16; control bit 3 clear must not matter
    reg(0x2001, 0x16);
    for (uint8_t attr : {0x00, 0x40, 0x80, 0xC0}) {
        setSprite(0, 39, 0x13, attr, 100);
        drawTo(56);
        for (int k = 0; k < 16; ++k) {
            const int r = (attr & 0x80) ? 15 - k : k;
            const int dot = (attr & 0x40) ? 7 - (r & 7) : (r & 7);
            std::vector<uint8_t> expected(8, kBackdrop);
            expected[dot] = spritePixel(0, r < 8 ? 1 : 2);
            EXPECT_EQ(pixels(40 + k, 100, 8), expected) << "attr " << int(attr) << " line " << 40 + k;
        }
        EXPECT_EQ(pixels(56, 100, 8), std::vector<uint8_t>(8, kBackdrop));
    }
    // An even tile number selects table 0.
    setSprite(0, 39, 0x12, 0, 100);
    drawTo(40);
    EXPECT_EQ(pixel(40, 100), spritePixel(0, 3));
}

TEST_F(Renderer, SpriteFlips) {
    // Row r: colour 1 at column r, colour 2 at column 7 (colour 3 where they meet).
    std::array<uint8_t, 8> low{}, high{};
    for (int r = 0; r < 8; ++r) {
        low[r] = static_cast<uint8_t>(0x80 >> r);
        high[r] = 0x01;
    }
    tileRows(kSpriteTable, 7, low, high);
    reg(0x2001, 0x16);
    for (uint8_t attr : {0x00, 0x40, 0x80, 0xC0}) {
        setSprite(0, 99, 7, static_cast<uint8_t>(attr | 1), 30);
        drawTo(107);
        for (int k = 0; k < 8; ++k) {
            const int row = (attr & 0x80) ? 7 - k : k;
            std::vector<uint8_t> expected(8);
            for (int q = 0; q < 8; ++q) {
                const int col = (attr & 0x40) ? 7 - q : q;
                const int v = (col == row ? 1 : 0) | (col == 7 ? 2 : 0);
                expected[q] = v ? spritePixel(1, v) : kBackdrop;
            }
            EXPECT_EQ(pixels(100 + k, 30, 8), expected) << "attr " << int(attr) << " row " << k;
        }
    }
}

TEST_F(Renderer, TopAndBottomBlanking) {
    for (int c = 0; c < 32; ++c) fillColumn(0, c, 1);
    fillColumn(1, 0, 1);
    setSprite(0, 2, 2, 0, 40);  // lines 3-10
    for (int i = 1; i <= 7; ++i) setSprite(i, 3, 0, 0, 0);  // with sprite 0: eight on lines 4-10
    setSprite(8, 233, 2, 0, 60);                             // lines 234-241
    for (bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "board watches fetches" : "no board hook");
        hooks.onPpuAddress = watched ? recordPpuAddress : nullptr;
        hookCalls().clear();
        ppuSetOptions(false, false);
        mem.cpu[0x2002] = 0;
        drawTo(2);
        EXPECT_EQ(status() & 0x60, 0);
        ppuDrawLine(3);
        EXPECT_EQ(status() & 0x60, 0x40);
        ppuDrawLine(4);
        EXPECT_EQ(status() & 0x60, 0x60);
        for (int l = 5; l < 240; ++l) ppuDrawLine(l);
        for (int line : {0, 3, 4, 7, 232, 234, 239})
            EXPECT_EQ(pixels(line, 0, 256), std::vector<uint8_t>(256, kBlack)) << "line " << line;
        EXPECT_EQ(pixel(8, 40), spritePixel(0, 2));
        EXPECT_EQ(pixel(8, 0), bgPixel(0, 1));
        EXPECT_EQ(pixel(231, 0), bgPixel(0, 1));
        // Lines 0-7 fetch 33 tiles each plus their sprites, like any other line.
        if (watched) {
            EXPECT_GT(hookCalls().size(), 240u * 66u);
        }

        ppuSetOptions(false, true);
        drawTo(239);
        EXPECT_EQ(pixel(3, 40), spritePixel(0, 2));
        EXPECT_EQ(pixel(0, 0), bgPixel(0, 1));
        EXPECT_EQ(pixel(234, 60), spritePixel(0, 2));
    }
}

TEST_F(Renderer, RenderingOffShowsTheBackdropAndStillSteps) {
    fillColumn(0, 0, 1);
    setSprite(0, 9, 1, 0, 0);
    reg(0x2001, 0x00);
    mem.cpu[0x2002] = 0x20;
    state.tempAddr = 0x7C1F | 0x0400;
    state.renderAddr = 0x2BE0;
    ppuDrawLine(10);
    EXPECT_EQ(pixels(10, 0, 256), std::vector<uint8_t>(256, kBackdrop));
    EXPECT_EQ(state.renderAddr, ppuFineYStep(0x2BE0 | 0x041F));
    EXPECT_EQ(state.renderAddr, 0x3FFF);
    EXPECT_EQ(status(), 0x00);  // no sprites drawn: the overflow bit is cleared, no hit

    ppuStartFrame();
    EXPECT_EQ(state.renderAddr, state.tempAddr);
}

TEST_F(Renderer, SkippedLineProbe) {
    setSprite(0, 100, 0, 0, 20);  // an empty pattern still counts
    for (int l = 0; l < 240; ++l) mem.frameBuffer[l * kFrameBufferPitch + 20] = static_cast<uint8_t>(l);
    const std::vector<uint8_t> frame(mem.frameBuffer, mem.frameBuffer + kFrameBufferSize);
    state.renderAddr = 0x1234;
    mem.cpu[0x2002] = 0x20;
    reg(0x2001, 0x10);
    for (int l = 0; l <= 100; ++l) ppuProbeLine(l);
    EXPECT_EQ(status(), 0x20);
    ppuProbeLine(101);
    EXPECT_EQ(status(), 0x60);
    for (int l = 102; l < 240; ++l) ppuProbeLine(l);
    EXPECT_EQ(status(), 0x60);
    EXPECT_EQ(state.renderAddr, 0x1234);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), mem.frameBuffer));

    reg(0x2001, 0x08);
    mem.cpu[0x2002] = 0;
    ppuProbeLine(101);
    EXPECT_EQ(status(), 0);
}

TEST_F(Renderer, BoardSeesEveryPatternFetch) {
    hooks.onPpuAddress = recordPpuAddress;
    reg(0x2001, 0x18);
    for (int c = 0; c < 32; ++c) fillColumn(0, c, static_cast<uint8_t>(c));
    setSprite(0, 20, 0x21, 0x80, 10);  // vertical flip: row 7 - 2 = 5
    setSprite(1, 18, 0x22, 0, 30);     // row 4
    state.renderAddr = (2 << 12) | (3 << 5);
    state.tempAddr = 0;
    ppuDrawLine(23);
    const auto& calls = hookCalls();
    ASSERT_EQ(calls.size(), 4u + 66u);
    EXPECT_EQ(calls[0], 0x1215);
    EXPECT_EQ(calls[1], 0x121D);
    EXPECT_EQ(calls[2], 0x1224);
    EXPECT_EQ(calls[3], 0x122C);
    for (int j = 0; j < 33; ++j) {
        const int tile = j & 31;
        EXPECT_EQ(calls[4 + 2 * j], tile * 16 + 2) << j;
        EXPECT_EQ(calls[5 + 2 * j], tile * 16 + 10) << j;
    }
}

namespace {
int remapCalls = 0;
void remapOnFetch(uint16_t) {
    if (remapCalls++ == 0) mapChrRam1(4, 5);
}
}  // namespace

TEST_F(Renderer, AFetchReadsTheBankMappedBeforeTheBoardSawIt) {
    solidTile(0x1000, 1, 1);  // window 4, bank 4
    solidTile(0x1400, 1, 2);  // bank 5 at the same offset
    setSprite(0, 49, 1, 0, 8);
    reg(0x2001, 0x16);
    remapCalls = 0;
    hooks.onPpuAddress = remapOnFetch;
    drawTo(51);
    EXPECT_EQ(pixel(50, 8), spritePixel(0, 1));
    EXPECT_EQ(pixel(51, 8), spritePixel(0, 2));
}

TEST_F(Renderer, EdgesStayInsideTheRow) {
    // A sprite at x 255 on the last line and the widest background overhang on both sides.
    for (int c = 0; c < 32; ++c) {
        fillColumn(0, c, 1);
        fillColumn(1, c, 2);
    }
    setSprite(0, 238, 3, 0, 255);
    readReg(0x2002);
    reg(0x2005, 7);
    reg(0x2005, 0);
    drawTo(239);
    EXPECT_EQ(pixel(239, 255), spritePixel(0, 3));
    EXPECT_EQ(pixel(239, 254), bgPixel(0, 2));  // fine X 7: pixels 249-255 from the next nametable
    EXPECT_EQ(pixel(239, 0), bgPixel(0, 1));
    EXPECT_NE(status() & 0x40, 0);
}

}  // namespace
