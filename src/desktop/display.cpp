#include "desktop/display.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include "core/machine.h"
#include "ppu/ppu.h"
#include "video/blitter.h"
#include "video/palette.h"

namespace kaplor {


namespace {

// The 20 static colours a palette-indexed screen keeps for itself: ten at the bottom of the
// palette (black first) and ten at the top (white last). The 64 NES colours sit just above the
// bottom ten, so an 8-bit surface has black at entry 0 and white at entry 255 for the overlays.
constexpr int kReservedColours = 20;
constexpr uint32_t kStaticColours[kReservedColours] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
    0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// The largest font of the face that fits a 12-pixel character cell, as the overlays' 12-pixel
// erase boxes expect.
constexpr int kFontCellHeight = 12;

bool isFullScreen(DisplayDevice& display) { return (display.cooperativeFlags & kCooperativeExclusive) != 0; }

int currentScale(DisplayDevice& display) { return isFullScreen(display) ? display.fullScreenScale : display.windowSurfaceScale; }

QImage::Format formatForDepth(int depth) {
    switch (depth) {
    case 8: return QImage::Format_Indexed8;
    case 16: return QImage::Format_RGB16;
    case 24: return QImage::Format_BGR888;  // bytes blue, green, red: the low three of 0x00RRGGBB
    default: return QImage::Format_RGB32;
    }
}

int screenBitsPerPixel(DisplayDevice& display, QWidget* window, bool forced = true) {
    if (forced && display.forcedWindowDepth) return display.forcedWindowDepth;
    QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    const int depth = screen ? screen->depth() : 32;
    // An X screen of depth 24 keeps 32 bits per pixel.
    if (depth <= 8) return 8;
    if (depth <= 16) return 16;
    return 32;
}

void putPixel(DisplayDevice& display, uint8_t* row, int x, uint32_t pixel) {
    switch (display.depth) {
    case 8: row[x] = static_cast<uint8_t>(pixel); break;
    case 16: {
        const uint16_t p = static_cast<uint16_t>(pixel);
        std::memcpy(row + 2 * x, &p, 2);
        break;
    }
    case 24:
        row[3 * x] = static_cast<uint8_t>(pixel);
        row[3 * x + 1] = static_cast<uint8_t>(pixel >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(pixel >> 16);
        break;
    default: std::memcpy(row + 4 * x, &pixel, 4); break;
    }
}

// Fills a rectangle of the back surface, clipped to it, with one pixel value.
void fillBackRect(DisplayDevice& display, QRect r, uint32_t pixel) {
    QImage& back = display.backSurface;
    r = r.intersected(back.rect());
    if (r.isEmpty()) return;
    uint8_t* bits = back.bits();
    const qsizetype pitch = back.bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        uint8_t* row = bits + y * pitch;
        for (int x = r.left(); x <= r.right(); ++x) putPixel(display, row, x, pixel);
    }
}

QRect eraseBox(QPoint at) { return QRect(at.x(), at.y(), kOverlayBoxWidth, kOverlayBoxHeight); }

// Renders `text` white on black, without antialiasing, into the mask of an erase box.
void renderOverlay(DisplayDevice& display, OverlayMask& mask, const QString& text) {
    QImage canvas(kOverlayBoxWidth, kOverlayBoxHeight, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setFont(display.font);
        painter.setPen(Qt::white);
        painter.drawText(canvas.rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    for (int y = 0; y < kOverlayBoxHeight; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < kOverlayBoxWidth; ++x) mask.bits[y][x] = qRed(line[x]) >= 128 ? 1 : 0;
    }
    mask.valid = true;
}

void drawOverlay(DisplayDevice& display, const OverlayMask& mask, QPoint at) {
    QImage& back = display.backSurface;
    const uint32_t white = displayWhitePixel(display);
    uint8_t* bits = back.bits();
    const qsizetype pitch = back.bytesPerLine();
    for (int r = 0; r < kOverlayBoxHeight; ++r) {
        const int y = at.y() + r;
        if (y < 0 || y >= back.height()) continue;
        uint8_t* row = bits + y * pitch;
        for (int c = 0; c < kOverlayBoxWidth; ++c) {
            const int x = at.x() + c;
            if (x >= back.width()) break;
            if (x >= 0 && mask.bits[r][c]) putPixel(display, row, x, white);
        }
    }
}

// Copies the back surface into a picture of the same size in the screen's format.
void copyToScreenFormat(DisplayDevice& display, uint8_t* out) {
    const QImage& back = display.backSurface;
    const uint8_t* bits = back.constBits();
    const qsizetype pitch = back.bytesPerLine();
    const int width = back.width();
    const int height = back.height();
    if (display.depth == display.screenDepth) {
        std::memcpy(out, bits, static_cast<size_t>(pitch) * height);
        return;
    }
    if (display.screenDepth == 16) {  // an 8-bit surface on a 16-bit screen
        const qsizetype outPitch = display.presented[0].bytesPerLine();
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = bits + y * pitch;
            uint16_t* dst = reinterpret_cast<uint16_t*>(out + y * outPitch);
            for (int x = 0; x < width; ++x) dst[x] = display.screenColour565[src[x]];
        }
        return;
    }
    const uint32_t* colour16 = display.screenColour16.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = bits + y * pitch;
        uint32_t* dst = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * width * 4);
        switch (display.depth) {
        case 8:
            for (int x = 0; x < width; ++x) dst[x] = display.screenColour[src[x]];
            break;
        case 16:
            for (int x = 0; x < width; ++x) {
                uint16_t v;
                std::memcpy(&v, src + 2 * x, 2);
                dst[x] = colour16[v];
            }
            break;
        default:  // 24: blue, green, red
            for (int x = 0; x < width; ++x)
                dst[x] = 0xFF000000u | src[3 * x] | (src[3 * x + 1] << 8) | (src[3 * x + 2] << 16);
            break;
        }
    }
}

// Makes the configured palette current for the surfaces' depth and builds the blitter's tables.
bool installPalette(DisplayDevice& display) {
    if (display.depth == 8) {
        PaletteEntry system[256] = {};
        for (int i = 0; i < kReservedColours; ++i) {
            const uint32_t rgb = kStaticColours[i];
            PaletteEntry& e = system[i < kReservedColours / 2 ? i : 256 - kReservedColours + i];
            e = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 0};
        }
        PaletteEntry logical[256];
        installIndexedPalette(display.paletteNumber, system, kReservedColours, logical);
        display.palette.resize(256);
        for (int i = 0; i < 256; ++i) display.palette[i] = qRgb(logical[i].red, logical[i].green, logical[i].blue);
        display.backSurface.setColorTable(display.palette);
        for (int i = 0; i < 256; ++i) {
            const QRgb c = display.palette[i];
            display.screenColour[i] = c | 0xFF000000u;
            display.screenColour565[i] =
                static_cast<uint16_t>(((qRed(c) >> 3) << 11) | ((qGreen(c) >> 2) << 5) | (qBlue(c) >> 3));
        }
        return true;
    }
    PixelFormat format{};
    if (display.depth == 16)
        format = {0xF800, 0x07E0, 0x001F, 16};
    else
        format = {0xFF0000, 0x00FF00, 0x0000FF, display.depth};
    installDirectPalette(display.paletteNumber, format);
    // The frame buffer holds colour numbers 0-63 on a direct-colour display; any other byte is
    // folded onto them rather than read past the 64-entry tables.
    const uint32_t opaque = display.depth == 32 ? 0xFF000000u : 0u;
    for (int p = 0; p < 256; ++p) {
        display.colour16[p] = DirectColour16[p & 63];
        display.colour32[p] = DirectColour32[p & 63] | opaque;
        for (int e = 0; e < 8; ++e) {
            display.emphasis16[e][p] = EmphasisColour16[e][p & 63];
            display.emphasis32[e][p] = EmphasisColour32[e][p & 63] | opaque;
        }
    }
    display.halfMask = static_cast<uint16_t>(pixelMasks.halfMask);
    display.quarterMask = static_cast<uint16_t>(pixelMasks.quarterMask);
    if (display.depth == 16) {
        // Every 5-6-5 value as the screen shows it, each channel widened by repeating its top bits.
        display.screenColour16.resize(65536);
        for (uint32_t v = 0; v < 65536; ++v) {
            const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            display.screenColour16[v] =
                0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
        }
    }
    return true;
}

// The window's side of the hand-over: takes the newest finished picture as its front image.
void takeNewestPicture(DisplayDevice& display) {
    display.updatePosted.store(false, std::memory_order_release);
    if (display.readySlot.load(std::memory_order_acquire) & kFreshPicture) {
        const int previous = display.readySlot.exchange(display.frontSlot, std::memory_order_acq_rel);
        display.frontSlot = previous & 3;
    }
}

}  // namespace

bool displayCreate(DisplayDevice& display) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
    font.setWeight(QFont::Normal);
    font.setFixedPitch(false);
    int size = kFontCellHeight;
    font.setPixelSize(size);
    while (size > 6 && QFontMetrics(font).height() > kFontCellHeight) font.setPixelSize(--size);
    display.font = font;
    return true;
}

void displayDestroy(DisplayDevice& display) { displayRelease(display); }

void displaySetFullScreenOptions(DisplayDevice& display, int depth, int scale, int vsync, int interpolate, int scanline) {
    display.fullScreenDepth = depth;
    display.fullScreenScale = scale;
    display.vsync = vsync;
    display.fullScreenInterpolate = interpolate;
    display.fullScreenScanline = scanline;
}

void displaySetWindowOptions(DisplayDevice& display, int surfaceScale, int interpolate, int scanline) {
    display.windowSurfaceScale = surfaceScale;
    display.windowInterpolate = interpolate;
    display.windowScanline = scanline;
}

bool displayInit(DisplayDevice& display, QWidget* window, int flags, bool useWindowRect) {
    display.messageFrames = 0;
    if (display.created) displayRelease(display);
    if (window) display.window = window;
    if (flags) display.cooperativeFlags = flags;

    int width = 0;
    int height = 0;
    if (isFullScreen(display)) {
        const int depth = display.fullScreenDepth;
        const int scale = display.fullScreenScale;
        // The full-screen modes the program knows: 320 x 240 or 640 x 480, at 8 to 32 bits.
        if ((depth != 8 && depth != 16 && depth != 24 && depth != 32) || (scale != 1 && scale != 2)) return false;
        display.depth = depth;
        width = (display.vsync ? 320 : 256) * scale;
        height = 240 * scale;
        display.clearPending = true;
        display.clearFrames = 0;
    } else {
        const int scale = display.windowSurfaceScale;
        if (scale != 1 && scale != 2) return false;
        display.depth = screenBitsPerPixel(display, display.window);
        width = 256 * scale;
        height = 240 * scale;
    }

    const QImage::Format format = formatForDepth(display.depth);
    display.backSurface = QImage(width, height, format);
    // Finished pictures are kept in the screen's own format (5-6-5 on a 16-bit screen for 8- and
    // 16-bit surfaces, 32-bit otherwise), so that the window draws them without converting them.
    const int screenBits = display.forcedScreenDepth ? display.forcedScreenDepth : screenBitsPerPixel(display, display.window, false);
    display.screenDepth = screenBits == 16 && (display.depth == 8 || display.depth == 16) ? 16 : 32;
    const QImage::Format screenFormat = display.screenDepth == 16 ? QImage::Format_RGB16 : QImage::Format_RGB32;
    for (QImage& image : display.presented) image = QImage(width, height, screenFormat);
    if (display.backSurface.isNull() || display.presented[2].isNull() || !installPalette(display)) {
        displayRelease(display);
        return false;
    }
    // Taken once: nothing but these pointers writes the images while the emulation runs.
    for (int i = 0; i < 3; ++i) display.presentedBits[i] = display.presented[i].bits();
    // Black is entry 0 of an 8-bit palette and 0 (opaque at 32 bits) elsewhere.
    const uint32_t black = displayBlackPixel(display);
    fillBackRect(display, display.backSurface.rect(), black);
    for (QImage& image : display.presented) image.fill(Qt::black);
    display.readySlot.store(0);
    display.spareSlot = 1;
    display.frontSlot = 2;
    display.updatePosted.store(false);

    display.messageMask.valid = false;
    display.fpsMask.valid = false;
    display.fpsMaskValue = -1;
    display.created = true;
    display.messageEraseFrames = 0;
    display.fpsEraseFrames = 0;
    display.fpsShown = false;
    display.useWindowRect = useWindowRect;
    return true;
}

void displayRelease(DisplayDevice& display) {
    display.created = false;
    display.backSurface = QImage();
    for (int i = 0; i < 3; ++i) {
        display.presented[i] = QImage();
        display.presentedBits[i] = nullptr;
    }
    display.readySlot.store(0);
    display.spareSlot = 1;
    display.frontSlot = 2;
}

void displayClear(DisplayDevice& display) {
    if (!display.backSurface.isNull()) fillBackRect(display, display.backSurface.rect(), displayBlackPixel(display));
}

uint32_t displayBlackPixel(DisplayDevice& display) { return display.depth == 32 ? 0xFF000000u : 0u; }

uint32_t displayWhitePixel(DisplayDevice& display) {
    switch (display.depth) {
    case 8: return 255;
    case 16: return 0xFFFF;
    case 24: return 0xFFFFFF;
    default: return 0xFFFFFFFF;
    }
}

// The text starts 5 pixels into the picture, which a full-screen flipping surface places 32 x
// scale pixels from its left edge.
static int overlayX(DisplayDevice& display) {
    if (isFullScreen(display) && display.vsync) return display.fullScreenScale == 2 ? 69 : 37;
    return 5;
}

QPoint displayMessagePosition(DisplayDevice& display) { return QPoint(overlayX(display), currentScale(display) == 2 ? 444 : 216); }
QPoint displayFpsPosition(DisplayDevice& display) { return QPoint(overlayX(display), currentScale(display) == 2 ? 24 : 12); }

void displayShowMessage(DisplayDevice& display, const char* text) {
    size_t length = text ? std::strlen(text) : 0;
    if (length > kMessageBytes - 1) {
        length = kMessageBytes - 1;
        while (length > 0 && (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80) --length;
    }
    if (length) std::memcpy(display.message, text, length);
    display.message[length] = '\0';
    display.messageFrames = kMessageFrames;
    display.messageMask.valid = false;
}

void displayPresentFrame(DisplayDevice& display) {
    if (!display.created) return;
    const bool fullScreen = isFullScreen(display);
    const int scale = currentScale(display);

    // 1. The first frames after a full-screen start are drawn on a cleared surface.
    if (fullScreen && display.clearPending) {
        displayClear(display);
        if (++display.clearFrames > 10) {
            display.clearFrames = 0;
            display.clearPending = false;
        }
    }

    // 2. At double size the blitter may leave odd rows as they are, so overlay boxes that are
    // going away are painted black first.
    if (scale == 2) {
        const uint32_t black = displayBlackPixel(display);
        if (display.messageFrames > 0 || display.messageEraseFrames > 0) fillBackRect(display, eraseBox(displayMessagePosition(display)), black);
        if (display.showFps || display.fpsEraseFrames > 0) fillBackRect(display, eraseBox(displayFpsPosition(display)), black);
        if (display.messageEraseFrames > 0) --display.messageEraseFrames;
        if (display.fpsEraseFrames > 0) --display.fpsEraseFrames;
    }

    // 3. The picture.
    if (mem.frameBuffer) {
        QImage& back = display.backSurface;
        const BlitTarget target{back.bits(), static_cast<int>(back.bytesPerLine()), back.width(), back.height()};
        BlitSettings settings{};
        settings.fullScreen = fullScreen;
        settings.depth = display.depth;
        settings.scale = scale;
        settings.interpolate = (fullScreen ? display.fullScreenInterpolate : display.windowInterpolate) != 0;
        settings.scanlineMode = fullScreen ? display.fullScreenScanline : display.windowScanline;
        settings.vsync = fullScreen && display.vsync;
        settings.directColour16 = display.colour16;
        settings.directColour32 = display.colour32;
        settings.masks = PixelMaskSet{display.halfMask, display.quarterMask};
        settings.wideWords = true;
        if (frameEmphasis) {
            settings.lineEmphasis = lineEmphasis;
            settings.emphasis16 = display.emphasis16;
            settings.emphasis32 = display.emphasis32;
        }
        blitFrame(mem.frameBuffer, target, settings);
    }

    // 4. The message.
    if (display.messageFrames > 0) {
        if (!display.messageMask.valid) renderOverlay(display, display.messageMask, QString::fromUtf8(display.message));
        drawOverlay(display, display.messageMask, displayMessagePosition(display));
        if (--display.messageFrames == 0) display.messageEraseFrames = kOverlayEraseFrames;
    }

    // 5. The frame rate.
    if (display.showFps) {
        if (!display.fpsMask.valid || display.fpsMaskValue != display.fpsValue) {
            renderOverlay(display, display.fpsMask, QString::number(display.fpsValue));
            display.fpsMaskValue = display.fpsValue;
        }
        drawOverlay(display, display.fpsMask, displayFpsPosition(display));
        display.fpsShown = true;
    } else if (display.fpsShown) {
        display.fpsEraseFrames = kOverlayEraseFrames;
        display.fpsShown = false;
    }

    // 6. Hand the finished picture to the window: copy it into the spare image, swap that in as
    // the newest, and ask the window to paint unless a request is still on its way.
    const int spare = display.spareSlot;
    copyToScreenFormat(display, display.presentedBits[spare]);
    const int previous = display.readySlot.exchange(spare | kFreshPicture, std::memory_order_acq_rel);
    display.spareSlot = previous & 3;
    display.framesPresented.fetch_add(1, std::memory_order_relaxed);
    if (display.window && !display.updatePosted.exchange(true, std::memory_order_acq_rel))
        QMetaObject::invokeMethod(display.window, "update", Qt::QueuedConnection);
}

QRect letterboxRect(const QRect& area, const QSize& picture) {
    if (picture.isEmpty() || area.isEmpty()) return area;
    // Integer arithmetic: the wider side of the fit is the one the area limits.
    const int64_t byWidth = static_cast<int64_t>(area.width()) * picture.height();
    const int64_t byHeight = static_cast<int64_t>(area.height()) * picture.width();
    int width = area.width();
    int height = area.height();
    if (byWidth > byHeight) width = static_cast<int>(byHeight / picture.height());
    else height = static_cast<int>(byWidth / picture.width());
    return QRect(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width, height);
}

void displayPaint(DisplayDevice& display, QPainter& painter, const QRect& area) {
    takeNewestPicture(display);
    if (!display.created) {
        painter.fillRect(area, Qt::black);
        return;
    }
    const QImage& picture = display.presented[display.frontSlot];
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!isFullScreen(display)) {
        // A window the user resized: the picture keeps its aspect, with black bars around it.
        const QRect target = letterboxRect(area, picture.size());
        for (const QRect& border : QRegion(area).subtracted(QRegion(target))) painter.fillRect(border, Qt::black);
        painter.drawImage(target, picture);
        return;
    }
    // Full screen: the 320 x 240 picture area, as large as the screen allows with its aspect
    // kept, centred on black. A flipping surface covers that whole area; otherwise the surface
    // is the middle 256 columns of it.
    const int width = std::min(area.width(), area.height() * 4 / 3);
    const int height = width * 3 / 4;
    const QRect picArea(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width, height);
    QRect target = picArea;
    if (!display.vsync) {
        const int left = picArea.left() + width * 32 / 320;
        const int right = picArea.left() + width * 288 / 320;
        target = QRect(left, picArea.top(), right - left, height);
    }
    for (const QRect& border : QRegion(area).subtracted(QRegion(target))) painter.fillRect(border, Qt::black);
    painter.drawImage(target, picture);
}

QImage displayLatestPicture(DisplayDevice& display) {
    takeNewestPicture(display);
    if (!display.created) return QImage();
    return display.presented[display.frontSlot].copy();
}

}  // namespace kaplor
