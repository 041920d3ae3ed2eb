// A .pal file read into a user table, which is then installed for a 32-, 16- (5-6-5) or 15-bit
// (5-5-5) display; the first byte picks the table and the display.
#include "fuzz_support.h"
#include "video/palette.h"

using namespace kaplor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const PixelFormat formats[] = {
        {0xFF0000, 0x00FF00, 0x0000FF, 32},
        {0xF800, 0x07E0, 0x001F, 16},
        {0x7C00, 0x03E0, 0x001F, 16},
    };
    const int table = data[0] & 1;
    const std::string path = fuzz::inputFile(data + 1, size - 1, "user.pal");
    readPaletteFile(path, table);
    installDirectPalette(table, formats[(data[0] >> 1) % 3]);
    return 0;
}
