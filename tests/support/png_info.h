// Reads back the parts of a PNG file that screenshots promise: header fields, palette and pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaplor::test {

struct PngInfo {
    bool valid = false;  // signature, IHDR first, IEND last, every chunk inside the file
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    std::vector<uint32_t> palette;  // PLTE entries as 0xRRGGBB
    bool hasTransparency = false;   // a tRNS chunk
    std::vector<uint32_t> pixels;   // decoded RGB, row by row (through libgd)
};

PngInfo readPng(const std::string& path);

}  // namespace kaplor::test
