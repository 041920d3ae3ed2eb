// The display: surfaces of every depth and size read back pixel by pixel, the full-screen
// layout, the overlays' geometry and lifetime, and the hand-over of finished pictures.
#include <gtest/gtest.h>

#include <QPainter>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/machine.h"
#include "desktop/display.h"
#include "desktop/qt_app.h"
#include "video/palette.h"

// The display device of these windows, as main() owns the program's.
static kaplor::DisplayDevice display;

// These suppressions cover the whole desktop test program. fontconfig keeps a small per-thread
// cache for good once text has been rendered off the main thread (the overlays are drawn on the
// emulation thread); libdbus keeps a buffer of the session-bus connection that SDL opens when an X
// display is named (a run from a desktop session). Both are the libraries', not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace kaplor {
namespace {

constexpr int kPalette = 7;

// A frame buffer owned by the test and installed as the machine's for its lifetime.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        displayCreate(display);
        savedFrameBuffer_ = mem.frameBuffer;
        frame_.assign(kFrameBufferSize, 0);
        mem.frameBuffer = frame_.data();
        display.paletteNumber = kPalette;
        display.forcedWindowDepth = 32;
        display.showFps = 0;
        display.fpsValue = 0;
        display.window = nullptr;
        displaySetWindowOptions(display, 1, 0, 0);
        displaySetFullScreenOptions(display, 8, 1, 0, 0, 0);
    }
    void TearDown() override {
        displayRelease(display);
        display.messageFrames = 0;
        display.forcedWindowDepth = 0;
        display.forcedScreenDepth = 0;
        mem.frameBuffer = savedFrameBuffer_;
    }

    // Colour number at picture position (x, y); the frame buffer holds it plus the colour base
    // on an 8-bit display.
    static int colourAt(int x, int y) { return (x + 3 * y) & 63; }
    void fillPattern() {
        const int base = colourMode == kColourModeIndexed ? colourBase : 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 256; ++x) frame_[y * kFrameBufferPitch + 8 + x] = static_cast<uint8_t>(colourAt(x, y) + base);
    }
    void fillColour(int colour) {
        const int base = colourMode == kColourModeIndexed ? colourBase : 0;
        for (int y = 0; y < 240; ++y)
            std::memset(&frame_[y * kFrameBufferPitch + 8], colour + base, 256);
    }

    std::vector<uint8_t> frame_;
    uint8_t* savedFrameBuffer_ = nullptr;
};

// The surface value a colour number must become at a depth, read back as Qt sees the image.
uint32_t expectedRaw(int depth, int colour) {
    const uint32_t rgb = builtInColour(kPalette, colour);
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    switch (depth) {
    case 8: return static_cast<uint32_t>(colour + colourBase);
    case 16: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default: return rgb;
    }
}

uint32_t rawPixel(const QImage& image, int depth, int x, int y) {
    const uchar* row = image.constScanLine(y);
    switch (depth) {
    case 8: return row[x];
    case 16: {
        uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        return v;
    }
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default: {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v & 0xFFFFFF;
    }
    }
}

TEST_F(DisplayTest, WindowSurfacesOfEveryDepthAndSizeShowTheFrameThroughThePalette) {
    for (int depth : {8, 16, 24, 32}) {
        for (int scale : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " scale " << scale);
            display.forcedWindowDepth = depth;
            displaySetWindowOptions(display, scale, 0, 0);
            ASSERT_TRUE(displayInit(display, nullptr, kCooperativeNormal, false));
            EXPECT_EQ(display.depth, depth);
            fillPattern();
            displayPresentFrame(display);
            // The surface at its own depth, and the finished picture the window gets from it.
            const QImage& surface = display.backSurface;
            const QImage picture = displayLatestPicture(display);
            ASSERT_EQ(surface.size(), QSize(256 * scale, 240 * scale));
            ASSERT_EQ(picture.size(), surface.size());
            EXPECT_EQ(surface.depth(), depth);
            int wrong = 0;
            for (int y = 0; y < surface.height() && wrong < 5; ++y)
                for (int x = 0; x < surface.width() && wrong < 5; ++x) {
                    const uint32_t want = expectedRaw(depth, colourAt(x / scale, y / scale));
                    const uint32_t got = rawPixel(surface, depth, x, y);
                    if (want != got) {
                        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got << " not " << want;
                        ++wrong;
                    }
                    if (picture.pixel(x, y) != surface.pixel(x, y)) {
                        ADD_FAILURE() << "picture pixel " << x << "," << y << " differs from the surface";
                        ++wrong;
                    }
                }
            // What the screen shows is the palette colour (exact at 8, 24 and 32 bits).
            if (depth != 16) {
                EXPECT_EQ(picture.pixel(3 * scale, 5 * scale) & 0xFFFFFF, builtInColour(kPalette, colourAt(3, 5)));
            }
        }
    }
}

TEST_F(DisplayTest, PicturesForASixteenBitScreenStayInItsFormat) {
    display.forcedScreenDepth = 16;
    for (int depth : {8, 16, 32}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        display.forcedWindowDepth = depth;
        ASSERT_TRUE(displayInit(display, nullptr, kCooperativeNormal, false));
        fillPattern();
        displayPresentFrame(display);
        const QImage picture = displayLatestPicture(display);
        EXPECT_EQ(picture.format(), depth == 32 ? QImage::Format_RGB32 : QImage::Format_RGB16);
        for (int y = 0; y < 240; y += 3)
            for (int x = 0; x < 256; x += 5) {
                const uint32_t rgb = builtInColour(kPalette, colourAt(x, y));
                if (depth == 32) {
                    ASSERT_EQ(picture.pixel(x, y) & 0xFFFFFF, rgb);
                } else {
                    uint16_t got;
                    std::memcpy(&got, picture.constScanLine(y) + 2 * x, 2);
                    ASSERT_EQ(got, ((rgb >> 19 & 31) << 11) | ((rgb >> 10 & 63) << 5) | (rgb >> 3 & 31)) << x << "," << y;
                }
            }
    }
    display.forcedScreenDepth = 0;
}

TEST_F(DisplayTest, EightBitPaletteKeepsTheStaticColoursAroundTheGameColours) {
    display.forcedWindowDepth = 8;
    ASSERT_TRUE(displayInit(display, nullptr, kCooperativeNormal, false));
    EXPECT_EQ(colourMode, kColourModeIndexed);
    EXPECT_EQ(colourBase, 10);
    ASSERT_EQ(display.palette.size(), 256);
    EXPECT_EQ(display.palette[0], qRgb(0, 0, 0));
    EXPECT_EQ(display.palette[255], qRgb(255, 255, 255));
    for (int c = 0; c < 64; ++c) EXPECT_EQ(display.palette[10 + c] & 0xFFFFFF, builtInColour(kPalette, c)) << c;
    // Back to a direct-colour window: the frame buffer holds plain colour numbers again.
    display.forcedWindowDepth = 32;
    ASSERT_TRUE(displayInit(display, nullptr, kCooperativeNormal, false));
    EXPECT_EQ(colourMode, kColourModeDirect);
}

TEST_F(DisplayTest, FullScreenSurfacesPlaceThePictureAndKeepBlackBorders) {
    struct Case {
        int depth, scale, vsync;
    } cases[] = {{8, 1, 0}, {8, 1, 1}, {16, 2, 0}, {16, 2, 1}, {8, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " scale " << c.scale << " vsync " << c.vsync);
        displaySetFullScreenOptions(display, c.depth, c.scale, c.vsync, 0, 0);
        ASSERT_TRUE(displayInit(display, nullptr, kCooperativeFullScreen, false));
        fillColour(0x21);
        displayPresentFrame(display);
        const QImage picture = displayLatestPicture(display);
        const int left = c.vsync ? 32 * c.scale : 0;
        ASSERT_EQ(picture.size(), QSize((c.vsync ? 320 : 256) * c.scale, 240 * c.scale));
        const QRgb colour = picture.pixel(left, 0);
        EXPECT_EQ(picture.pixel(left + 256 * c.scale - 1, 240 * c.scale - 1), colour);
        EXPECT_NE(colour & 0xFFFFFF, 0u);
        if (c.vsync) {
            EXPECT_EQ(picture.pixel(left - 1, 10) & 0xFFFFFF, 0u);
            EXPECT_EQ(picture.pixel(left + 256 * c.scale, 10) & 0xFFFFFF, 0u);
        }

        // On a 1024 x 768 screen the 320 x 240 area fills it; the picture is its middle 80 %.
        QImage screen(1024, 768, QImage::Format_RGB32);
        screen.fill(Qt::red);
        {
            QPainter painter(&screen);
            displayPaint(display, painter, screen.rect());
        }
        EXPECT_EQ(screen.pixel(100, 384) & 0xFFFFFF, 0u);
        EXPECT_EQ(screen.pixel(104, 384), colour);
        EXPECT_EQ(screen.pixel(918, 384), colour);
        EXPECT_EQ(screen.pixel(923, 384) & 0xFFFFFF, 0u);
        // A square screen keeps the aspect: black bands above and below.
        QImage square(800, 800, QImage::Format_RGB32);
        square.fill(Qt::red);
        {
            QPainter painter(&square);
            displayPaint(display, painter, square.rect());
        }
        EXPECT_EQ(square.pixel(400, 98) & 0xFFFFFF, 0u);
        EXPECT_EQ(square.pixel(400, 102), colour);
        EXPECT_EQ(square.pixel(400, 697), colour);
        EXPECT_EQ(square.pixel(400, 701) & 0xFFFFFF, 0u);
    }
}

// The white pixels of a picture, as a bounding rectangle (null when there are none).
QRect whiteArea(const QImage& picture) {
    QRect area;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((picture.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) area |= QRect(x, y, 1, 1);
    return area;
}

TEST_F(DisplayTest, OverlaysSitInTheirBoxesForEveryMode) {
    struct Case {
        int flags, scale, vsync;
        QPoint message, fps;
    } cases[] = {
        {kCooperativeNormal, 1, 0, {5, 216}, {5, 12}},
        {kCooperativeNormal, 2, 0, {5, 444}, {5, 24}},
        {kCooperativeFullScreen, 1, 0, {5, 216}, {5, 12}},
        {kCooperativeFullScreen, 1, 1, {37, 216}, {37, 12}},
        {kCooperativeFullScreen, 2, 1, {69, 444}, {69, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " scale " << c.scale << " vsync " << c.vsync);
        displaySetWindowOptions(display, c.scale, 0, 0);
        displaySetFullScreenOptions(display, 16, c.scale, c.vsync, 0, 0);
        ASSERT_TRUE(displayInit(display, nullptr, c.flags, false));
        EXPECT_EQ(displayMessagePosition(display), c.message);
        EXPECT_EQ(displayFpsPosition(display), c.fps);
        fillColour(0x01);  // blue: no white anywhere but the text

        displayShowMessage(display, "Real Time Save to WWW");
        display.showFps = 0;
        displayPresentFrame(display);
        const QRect text = whiteArea(displayLatestPicture(display));
        ASSERT_FALSE(text.isNull());
        EXPECT_TRUE(QRect(c.message, QSize(kOverlayBoxWidth, kOverlayBoxHeight)).contains(text)) << text.x() << "," << text.y();
        EXPECT_LE(text.left(), c.message.x() + 2);

        display.messageFrames = 0;
        display.showFps = 1;
        display.fpsValue = 59;
        displayPresentFrame(display);
        const QRect fps = whiteArea(displayLatestPicture(display));
        ASSERT_FALSE(fps.isNull());
        EXPECT_TRUE(QRect(c.fps, QSize(kOverlayBoxWidth, kOverlayBoxHeight)).contains(fps)) << fps.x() << "," << fps.y();
        display.showFps = 0;
        displayPresentFrame(display);
        displayPresentFrame(display);
        displayPresentFrame(display);
    }
}

TEST_F(DisplayTest, MessageLivesSixtyFramesAndItsBoxIsErasedForTwoMoreAtDoubleSize) {
    // Scan-line mode 1 never writes the odd rows, so only the erase boxes can take the text away.
    displaySetWindowOptions(display, 2, 0, 1);
    ASSERT_TRUE(displayInit(display, nullptr, kCooperativeNormal, false));
    fillColour(0x01);
    displayShowMessage(display, "Reset");
    display.showFps = 1;
    display.fpsValue = 60;
    for (int frame = 1; frame <= 60; ++frame) {
        displayPresentFrame(display);
        ASSERT_FALSE(whiteArea(displayLatestPicture(display)).isNull()) << frame;
    }
    EXPECT_EQ(display.messageFrames, 0);
    EXPECT_EQ(display.messageEraseFrames, 2);
    // Frame 61: the message box is painted black before the picture; only the counter is left.
    displayPresentFrame(display);
    EXPECT_EQ(display.messageEraseFrames, 1);
    const QRect left = whiteArea(displayLatestPicture(display));
    EXPECT_TRUE(QRect(displayFpsPosition(display), QSize(kOverlayBoxWidth, kOverlayBoxHeight)).contains(left));
    displayPresentFrame(display);
    EXPECT_EQ(display.messageEraseFrames, 0);

    // Switching the counter off erases its box for two frames too.
    display.showFps = 0;
    displayPresentFrame(display);
    EXPECT_EQ(display.fpsEraseFrames, 2);
    EXPECT_FALSE(display.fpsShown);
    displayPresentFrame(display);
    EXPECT_TRUE(whiteArea(displayLatestPicture(display)).isNull());
    EXPECT_EQ(display.fpsEraseFrames, 1);
    displayPresentFrame(display);
    EXPECT_EQ(display.fpsEraseFrames, 0);
}

TEST_F(DisplayTest, WithoutEraseBoxesTheTextWouldStayOnUntouchedRows) {
    // The same run with the erase switched off by hand shows what the boxes are for.
    displaySetWindowOptions(display, 2, 0, 1);
    ASSERT_TRUE(displayInit(display, nullptr, kCooperativeNormal, false));
    fillColour(0x01);
    displayShowMessage(display, "Reset");
    displayPresentFrame(display);
    display.messageFrames = 0;
    display.messageEraseFrames = 0;
    displayPresentFrame(display);
    EXPECT_FALSE(whiteArea(displayLatestPicture(display)).isNull());
}

TEST_F(DisplayTest, LongMessagesAreCutAtNinetyNineBytesOnACharacterBoundary) {
    std::string text(98, 'a');
    text += "\xE3\x81\x82";  // a three-byte character across the limit
    displayShowMessage(display, text.c_str());
    EXPECT_EQ(std::strlen(display.message), 98u);
    EXPECT_EQ(display.messageFrames, kMessageFrames);
    displayShowMessage(display, std::string(150, 'b').c_str());
    EXPECT_EQ(std::strlen(display.message), 99u);
}

TEST_F(DisplayTest, PresentingNeverWaitsAndTheWindowGetsTheNewestWholePicture) {
    ASSERT_TRUE(displayInit(display, nullptr, kCooperativeNormal, false));
    // Nobody takes pictures: presenting goes on regardless, and the newest one wins.
    const uint32_t before = display.framesPresented.load();
    for (int i = 0; i < 10; ++i) {
        fillColour(i + 1);
        displayPresentFrame(display);
    }
    EXPECT_EQ(display.framesPresented.load() - before, 10u);
    EXPECT_EQ(displayLatestPicture(display).pixel(0, 0) & 0xFFFFFF, builtInColour(kPalette, 10));

    // An emulation thread presents uniform frames of changing colours while this thread takes
    // pictures: every picture taken must be one whole frame, never parts of two.
    std::atomic<bool> stop{false};
    std::thread emulation([&] {
        for (int i = 0; !stop.load(); ++i) {
            fillColour(1 + i % 12);
            displayPresentFrame(display);
        }
    });
    int torn = 0;
    for (int n = 0; n < 300; ++n) {
        const QImage picture = displayLatestPicture(display);
        const QRgb first = picture.pixel(0, 0);
        for (int y = 0; y < 240; y += 7)
            if (picture.pixel(255, y) != first || picture.pixel(128, y) != first) {
                ++torn;
                break;
            }
    }
    stop = true;
    emulation.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace kaplor
