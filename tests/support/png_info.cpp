#include "support/png_info.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gd.h>

namespace kaplor::test {

namespace {

uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

PngInfo readPng(const std::string& path) {
    PngInfo info;
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 8 || std::memcmp(b.data(), signature, 8) != 0) return info;
    size_t pos = 8;
    bool first = true, sawEnd = false;
    while (pos + 12 <= b.size() && !sawEnd) {
        const uint32_t length = be32(&b[pos]);
        const std::string type(reinterpret_cast<const char*>(&b[pos + 4]), 4);
        if (length > b.size() - pos - 12) return info;
        const uint8_t* data = &b[pos + 8];
        if (first != (type == "IHDR")) return info;
        first = false;
        if (type == "IHDR" && length == 13) {
            info.width = static_cast<int>(be32(data));
            info.height = static_cast<int>(be32(data + 4));
            info.bitDepth = data[8];
            info.colourType = data[9];
            info.interlace = data[12];
        } else if (type == "PLTE") {
            for (uint32_t i = 0; i + 3 <= length; i += 3)
                info.palette.push_back((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
        } else if (type == "tRNS") {
            info.hasTransparency = true;
        } else if (type == "IEND") {
            sawEnd = true;
        }
        pos += 12 + length;
    }
    info.valid = sawEnd && pos == b.size();
    if (!info.valid) return info;

    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return info;
    gdImagePtr im = gdImageCreateFromPng(file);
    std::fclose(file);
    if (!im) {
        info.valid = false;
        return info;
    }
    for (int y = 0; y < gdImageSY(im); ++y)
        for (int x = 0; x < gdImageSX(im); ++x) {
            const int c = gdImageGetPixel(im, x, y);
            info.pixels.push_back((gdImageRed(im, c) << 16) | (gdImageGreen(im, c) << 8) | gdImageBlue(im, c));
        }
    gdImageDestroy(im);
    return info;
}

}  // namespace kaplor::test
