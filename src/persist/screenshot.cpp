// Screenshots through libgd: a palette image with the used colours in ascending colour-number
// order, each distinct RGB value once. libgd's PNG writer picks the bit depth from the palette
// size (1 bit for up to 2 colours, 2 for 4, 4 for 16, else 8) and writes no transparency.
#include "persist/screenshot.h"

#include <gd.h>

#include <cerrno>
#include <memory>

#include "core/machine.h"
#include "persist/failure_text.h"
#include "persist/file_io.h"
#include "video/palette.h"

namespace kaplor {

namespace {

struct ImageDeleter {
    void operator()(gdImagePtr im) const { gdImageDestroy(im); }
};

}  // namespace

std::vector<uint8_t> screenshotPng(int width, int height, int paletteNumber) {
    if (!mem.frameBuffer || width != kScreenshotWidth ||
        (height != kScreenshotShortHeight && height != kScreenshotTallHeight))
        return {};
    const PaletteTable& table = PaletteTables[validPaletteNumber(paletteNumber)];
    const int offset = frameBufferColourOffset();
    const int firstRow = height == kScreenshotShortHeight ? 8 : 0;
    auto colourAt = [&](int x, int y) {
        return (mem.frameBuffer[(firstRow + y) * kFrameBufferPitch + 8 + x] - offset) & 0x3F;
    };

    bool used[kPaletteColours] = {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) used[colourAt(x, y)] = true;

    std::unique_ptr<gdImage, ImageDeleter> im(gdImageCreate(width, height));
    if (!im) return {};
    int mapped[kPaletteColours] = {};
    for (int c = 0; c < kPaletteColours; ++c) {
        if (!used[c]) continue;
        const PaletteEntry& e = table[c];
        int found = -1;
        for (int earlier = 0; earlier < c && found < 0; ++earlier)
            if (used[earlier] && table[earlier].red == e.red && table[earlier].green == e.green &&
                table[earlier].blue == e.blue)
                found = mapped[earlier];
        mapped[c] = found >= 0 ? found : gdImageColorAllocate(im.get(), e.red, e.green, e.blue);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) gdImageSetPixel(im.get(), x, y, mapped[colourAt(x, y)]);

    int size = 0;
    void* png = gdImagePngPtr(im.get(), &size);
    if (!png) return {};
    std::vector<uint8_t> bytes;
    if (size > 0) bytes.assign(static_cast<uint8_t*>(png), static_cast<uint8_t*>(png) + size);
    gdFree(png);
    return bytes;
}

bool writeScreenshot(const std::string& path, int width, int height, int paletteNumber, std::string* why) {
    const std::vector<uint8_t> png = screenshotPng(width, height, paletteNumber);
    if (png.empty()) {
        setReason(why, "no picture to save");
        return false;
    }
    errno = 0;
    const bool ok = writeFileAtomic(path, png.data(), png.size());
    if (!ok) setReason(why, fileErrorText(errno));
    return ok;
}

}  // namespace kaplor
