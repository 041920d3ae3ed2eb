// The display: the surface the emulation thread draws each finished frame into, the message and
// frame-rate overlays, and the hand-over of finished pictures to the window that shows them.
//
// Surfaces are QImages: 8-bit indexed (a 256-entry palette built around the 20 static system
// colours, black at entry 0 and white at entry 255), 16-bit 5-6-5, 24-bit and 32-bit. A window
// shows the back surface stretched over its client area; full screen shows the 320 x 240 (or
// 640 x 480) picture area scaled to the screen with its aspect kept. The desktop's own video
// mode is never changed.
//
// Threads: displayInit, displayRelease, displayCreate, displayDestroy and displayPaint run on the
// user-interface thread, the first four only while the emulation thread is stopped or paused.
// displayPresentFrame and displayShowMessage run on the emulation thread. The emulation thread
// draws into its own back surface, copies the finished picture into a free presentation image
// and swaps that image in with one atomic exchange (triple buffering); the window takes the
// newest picture when it paints. Neither side ever waits for the other.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QVector>

#include <atomic>
#include <cstdint>

class QPainter;
class QWidget;

namespace kaplor {

// Cooperative levels of the original display: a window, and exclusive full screen.
constexpr int kCooperativeNormal = 8;
constexpr int kCooperativeFullScreen = 19;
constexpr int kCooperativeExclusive = 0x10;

constexpr int kMessageFrames = 60;
constexpr int kOverlayEraseFrames = 2;
constexpr int kOverlayBoxWidth = 400;
constexpr int kOverlayBoxHeight = 12;
constexpr int kMessageBytes = 100;  // 99 characters and the terminating NUL

// One overlay text rendered once into a bit mask of the erase box's size.
struct OverlayMask {
    bool valid = false;
    uint8_t bits[kOverlayBoxHeight][kOverlayBoxWidth] = {};
};

struct DisplayDevice {
    int paletteNumber = 8;
    int fpsValue = 0;
    int showFps = 0;
    QRect clientRect;  // the window's client area in screen coordinates
    QWidget* window = nullptr;
    bool created = false;
    int cooperativeFlags = kCooperativeNormal;
    int fullScreenDepth = 8;
    int depth = 0;
    int fullScreenScale = 1;
    int windowSurfaceScale = 1;
    int fullScreenInterpolate = 0;
    int fullScreenScanline = 0;
    int windowInterpolate = 0;
    int windowScanline = 0;
    QImage backSurface;
    QVector<QRgb> palette;  // the 256 entries of an 8-bit surface
    int vsync = 1;
    char message[kMessageBytes] = {};
    int messageFrames = 0;
    QFont font;
    int clearFrames = 0;
    bool clearPending = false;
    int messageEraseFrames = 0;
    int fpsEraseFrames = 0;
    bool fpsShown = false;
    bool useWindowRect = false;

    // Bits per pixel of a window surface in place of the screen's (0: ask the screen).
    int forcedWindowDepth = 0;
    // Bits per pixel of the screen in place of the real one (0: ask the screen).
    int forcedScreenDepth = 0;
    // Pixel value -> surface colour, for every frame-buffer byte.
    uint16_t colour16[256] = {};
    uint32_t colour32[256] = {};
    // The same under each set of colour emphasis bits (index = $2001 bits 5-7 shifted down).
    uint16_t emphasis16[8][256] = {};
    uint32_t emphasis32[8][256] = {};
    // Bits per pixel of the finished pictures: 16 or 32, as the screen keeps its pixels.
    int screenDepth = 32;
    // Surface pixel -> screen colour, for 8-bit and 16-bit surfaces.
    uint32_t screenColour[256] = {};
    uint16_t screenColour565[256] = {};
    QVector<uint32_t> screenColour16;
    uint16_t halfMask = 0;
    uint16_t quarterMask = 0;
    // Rendered overlay texts and what they were rendered from.
    OverlayMask messageMask;
    OverlayMask fpsMask;
    int fpsMaskValue = -1;
    // Finished pictures, in the screen's format, on their way to the window: the emulation thread owns `spareSlot`, the
    // window owns `frontSlot`, and `readySlot` (slot number | kFreshPicture) is exchanged
    // atomically between them.
    QImage presented[3];
    uint8_t* presentedBits[3] = {};
    std::atomic<int> readySlot{0};
    int spareSlot = 1;
    int frontSlot = 2;
    std::atomic<bool> updatePosted{false};
    std::atomic<uint32_t> framesPresented{0};
};

constexpr int kFreshPicture = 4;

// The display device is an object of the program's main(), handed by reference to the windows
// that show pictures (the browser's preview, the game window) and to their front ends.

// Program start and end: the overlay font, and releasing everything.
bool displayCreate(DisplayDevice& display);
void displayDestroy(DisplayDevice& display);
void displaySetFullScreenOptions(DisplayDevice& display, int depth, int scale, int vsync, int interpolate, int scanline);
void displaySetWindowOptions(DisplayDevice& display, int surfaceScale, int interpolate, int scanline);
// Builds the surfaces for `window` in the mode of `flags` (kCooperativeNormal or
// kCooperativeFullScreen; null/0 keep the stored ones) and installs the palette.
bool displayInit(DisplayDevice& display, QWidget* window, int flags, bool useWindowRect);
void displayRelease(DisplayDevice& display);
// Paints the back surface black; the next presented picture shows it.
void displayClear(DisplayDevice& display);

// The emulation thread's side: present the frame the PPU has just finished, show a message for
// 60 frames. The desktop's front ends (game_window.h) hand the runner's frames and messages here.
void displayPresentFrame(DisplayDevice& display);
void displayShowMessage(DisplayDevice& display, const char* text);

// The window's side: draws the newest finished picture into `area` of the painter's device, in
// the current mode (stretched over the area in a window; aspect kept and centred in black in
// full screen). Nothing is drawn but black while no surface exists.
void displayPaint(DisplayDevice& display, QPainter& painter, const QRect& area);
// Where a window shows a picture of size `picture` in `area`: as large as fits with the picture's
// aspect kept, centred; the rest of the area is drawn black.
QRect letterboxRect(const QRect& area, const QSize& picture);
// The newest finished picture (a copy), taken the same way displayPaint takes it.
QImage displayLatestPicture(DisplayDevice& display);

// Where the overlay texts sit on the back surface for the current mode.
QPoint displayMessagePosition(DisplayDevice& display);
QPoint displayFpsPosition(DisplayDevice& display);
// The surface's black and white pixel values for its depth.
uint32_t displayBlackPixel(DisplayDevice& display);
uint32_t displayWhitePixel(DisplayDevice& display);

}  // namespace kaplor
