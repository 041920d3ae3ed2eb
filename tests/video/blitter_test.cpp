#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/machine.h"
#include "video/blitter.h"

using namespace kaplor;

namespace {

constexpr PixelMaskSet k565{0xF7DE, 0xE79C};

struct Frame {
    std::vector<uint8_t> fb = std::vector<uint8_t>(kFrameBufferSize, 0);
    void set(int x, int y, uint8_t v) { fb[y * kFrameBufferPitch + 8 + x] = v; }
};

struct Surface {
    int width, height, bpp;
    std::vector<uint8_t> bytes;
    Surface(int w, int h, int depth) : width(w), height(h), bpp(depth / 8), bytes(static_cast<size_t>(w) * h * (depth / 8), 0) {}
    BlitTarget target() { return {bytes.data(), width * bpp, width, height}; }
    uint16_t px16(int x, int y) const {
        uint16_t v;
        std::memcpy(&v, &bytes[(y * width + x) * 2], 2);
        return v;
    }
};

// Colour tables: pixel value 1 is the given colour, everything else black.
struct Tables {
    uint16_t c16[256] = {};
    uint32_t c32[256] = {};
};

BlitSettings settings(const Tables& t, int depth, int scale, int mode, bool interp = false, bool wide = false) {
    return {false, depth, scale, interp, mode, false, t.c16, t.c32, k565, wide};
}

}  // namespace

TEST(Blitter, ScanlineFormulasOn565) {
    EXPECT_EQ(scanlineDarken16(0xFFFF, 2, k565.halfMask), 0x39E7);
    EXPECT_EQ(scanlineDarken16(0xFFFF, 3, k565.halfMask), 0x7BEF);
    EXPECT_EQ(scanlineDarken16(0xFFFF, 4, k565.halfMask), 0xB5D6);
    EXPECT_EQ(scanlineDarken16(0xF800, 3, k565.halfMask), 0x7800);
    EXPECT_EQ(scanlineDarken16(0xFFFF, 0, k565.halfMask), 0xFFFF);
}

TEST(Blitter, Double16WithHalfScanlines) {
    Tables t;
    t.c16[1] = 0xF800;
    Frame f;
    f.set(7, 5, 1);
    Surface s(512, 480, 16);
    blitFrame(f.fb.data(), s.target(), settings(t, 16, 2, 3));
    EXPECT_EQ(s.px16(14, 10), 0xF800);
    EXPECT_EQ(s.px16(15, 10), 0xF800);
    EXPECT_EQ(s.px16(14, 11), 0x7800);
    EXPECT_EQ(s.px16(15, 11), 0x7800);
    EXPECT_EQ(s.px16(16, 10), 0);
}

TEST(Blitter, InterpolationOfOneWhitePixel) {
    Tables t;
    t.c16[1] = 0xFFFF;
    Frame f;
    f.set(10, 0, 1);
    expandLines16(f.fb.data(), t.c16, k565, true);
    for (int x = 0; x < 512; ++x) {
        uint16_t want = 0;
        if (x == 20 || x == 21) want = 0xB5D6;
        if (x == 19 || x == 22) want = 0x39E7;
        EXPECT_EQ(LineBuffer2x[0][x], want) << x;
    }
}

TEST(Blitter, FullScreenVsyncPlacesPictureAt32) {
    Tables t;
    Frame f;
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 240; ++y) f.set(x, y, 0x21);
    Surface s(320, 240, 8);
    BlitSettings bs = settings(t, 8, 1, 0);
    bs.fullScreen = true;
    bs.vsync = true;
    blitFrame(f.fb.data(), s.target(), bs);
    for (int y : {0, 239}) {
        for (int x = 0; x < 320; ++x) EXPECT_EQ(s.bytes[y * 320 + x], (x >= 32 && x < 288) ? 0x21 : 0) << x;
    }
}

TEST(Blitter, Single24WritesExactly768BytesPerRow) {
    Tables t;
    t.c32[1] = 0x00112233;
    Frame f;
    for (int x = 0; x < 256; ++x) f.set(x, 0, 1);
    Surface s(300, 240, 24);
    std::memset(s.bytes.data(), 0xEE, s.bytes.size());
    blitFrame(f.fb.data(), s.target(), settings(t, 24, 1, 0));
    EXPECT_EQ(s.bytes[0], 0x33);
    EXPECT_EQ(s.bytes[1], 0x22);
    EXPECT_EQ(s.bytes[2], 0x11);
    EXPECT_EQ(s.bytes[767], 0x11);
    EXPECT_EQ(s.bytes[768], 0xEE);
}

TEST(Blitter, DoubleSizeOddRowsByDepthAndMode) {
    Tables t;
    t.c32[1] = 0xAABBCCDD;
    Frame f;
    f.set(0, 0, 1);
    for (int depth : {8, 32}) {
        for (int mode : {0, 1, 3}) {
            Surface s(512, 480, depth);
            std::memset(s.bytes.data(), 0x55, s.bytes.size());
            blitFrame(f.fb.data(), s.target(), settings(t, depth, 2, mode));
            const int bpp = depth / 8;
            const uint8_t* even = &s.bytes[0];
            const uint8_t* odd = &s.bytes[512 * bpp];
            EXPECT_EQ(std::memcmp(even, even + bpp, bpp), 0);  // pixel twice
            if (mode == 0) EXPECT_EQ(std::memcmp(even, odd, 2 * bpp), 0) << depth;
            else EXPECT_EQ(odd[0], 0x55) << depth << " mode " << mode;  // untouched
        }
    }
}

TEST(Blitter, WideAndPlainPathsGiveIdenticalPixels) {
    Tables t;
    std::mt19937 rng(7);
    for (int i = 0; i < 256; ++i) {
        t.c16[i] = static_cast<uint16_t>(rng());
        t.c32[i] = static_cast<uint32_t>(rng());
    }
    Frame f;
    for (auto& b : f.fb) b = static_cast<uint8_t>(rng());
    for (int depth : {8, 16, 24, 32})
        for (int scale : {1, 2})
            for (int mode = 0; mode <= 4; ++mode)
                for (bool interp : {false, true}) {
                    Surface a(256 * scale, 240 * scale, depth), b(256 * scale, 240 * scale, depth);
                    blitFrame(f.fb.data(), a.target(), settings(t, depth, scale, mode, interp, false));
                    blitFrame(f.fb.data(), b.target(), settings(t, depth, scale, mode, interp, true));
                    EXPECT_EQ(a.bytes, b.bytes) << depth << " " << scale << " " << mode << " " << interp;
                }
}

TEST(Blitter, SmallSurfaceIsClippedNotOverrun) {
    Tables t;
    Frame f;
    for (auto& b : f.fb) b = 1;
    for (int depth : {8, 16, 24, 32})
        for (int scale : {1, 2}) {
            const int w = 100, h = 50, bpp = depth / 8;
            std::vector<uint8_t> bytes(static_cast<size_t>(w * h * bpp) + 256, 0xAB);  // guard after the surface
            BlitTarget target{bytes.data(), w * bpp, w, h};
            BlitSettings bs = settings(t, depth, scale, 0);
            bs.fullScreen = bs.vsync = true;
            blitFrame(f.fb.data(), target, bs);
            for (size_t i = static_cast<size_t>(w * h * bpp); i < bytes.size(); ++i)
                ASSERT_EQ(bytes[i], 0xAB) << depth << " x" << scale << " wrote past the surface";
        }
}

// Rows drawn with colour emphasis take their colours from the table of their emphasis bits, at
// every depth, size and interpolation; rows without emphasis keep the plain table.
TEST(Blitter, EmphasisedRowsUseTheirOwnTable) {
    Tables t;
    t.c16[1] = 0xF800;
    t.c32[1] = 0xFF0000;
    static uint16_t sets16[8][256];
    static uint32_t sets32[8][256];
    std::memset(sets16, 0, sizeof sets16);
    std::memset(sets32, 0, sizeof sets32);
    sets16[2][1] = 0x07E0;
    sets32[2][1] = 0x00FF00;
    uint8_t lines[240] = {};
    lines[4] = 0x40;  // green emphasis: set 2
    Frame f;
    for (int x = 0; x < 256; ++x) f.set(x, 3, 1), f.set(x, 4, 1);
    struct Case {
        int depth, scale;
        bool interp;
    } cases[] = {{16, 1, false}, {16, 2, false}, {16, 2, true}, {24, 1, false}, {24, 2, false}, {32, 1, false}, {32, 2, false}};
    for (const Case& c : cases) {
        Surface s(256 * c.scale, 240 * c.scale, c.depth);
        BlitSettings bs = settings(t, c.depth, c.scale, 0, c.interp);
        bs.lineEmphasis = lines;
        bs.emphasis16 = sets16;
        bs.emphasis32 = sets32;
        blitFrame(f.fb.data(), s.target(), bs);
        auto pixel = [&](int x, int y) {
            uint32_t v = 0;
            std::memcpy(&v, &s.bytes[(static_cast<size_t>(y) * s.width + x) * s.bpp], s.bpp);
            return v;
        };
        const int x = 100 * c.scale;  // inside the row, away from the interpolated edges
        const uint32_t plain = c.depth == 16 ? 0xF800 : 0xFF0000;
        const uint32_t green = c.depth == 16 ? 0x07E0 : 0x00FF00;
        const uint32_t plainSeen = pixel(x, 3 * c.scale), greenSeen = pixel(x, 4 * c.scale);
        if (c.interp) {
            // Interpolation blends neighbours of one row: the channel is all that must hold.
            EXPECT_NE(plainSeen & 0xF800, 0u) << c.depth;
            EXPECT_EQ(greenSeen & 0xF800, 0u) << c.depth;
            EXPECT_NE(greenSeen & 0x07E0, 0u) << c.depth;
        } else {
            EXPECT_EQ(plainSeen, plain) << c.depth << " x" << c.scale;
            EXPECT_EQ(greenSeen, green) << c.depth << " x" << c.scale;
        }
    }
    // Without the row list, the tables are not looked at.
    Surface s(256, 240, 32);
    BlitSettings bs = settings(t, 32, 1, 0);
    bs.emphasis32 = sets32;
    blitFrame(f.fb.data(), s.target(), bs);
    uint32_t v;
    std::memcpy(&v, &s.bytes[(4 * 256 + 100) * 4], 4);
    EXPECT_EQ(v, 0xFF0000u);
}
