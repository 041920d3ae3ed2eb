// Screenshots: the emulated picture as an indexed-colour PNG whose palette holds only the colours
// that occur. The emulation thread names them (DODERID::freeScreenshotFileName) and writes them at
// the next presented frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaplor {

constexpr int kScreenshotWidth = 256;
constexpr int kScreenshotShortHeight = 224;  // lines 8-231, the part a television shows
constexpr int kScreenshotTallHeight = 240;

// Writes the frame buffer as a PNG through table `paletteNumber`. `width` must be 256 and
// `height` 224 or 240. False (and no file) when the file cannot be written or the arguments are
// not a picture size, with the reason in *why when asked.
bool writeScreenshot(const std::string& path, int width, int height, int paletteNumber, std::string* why = nullptr);
// The PNG file's bytes for the same picture; empty when the arguments are not a picture size.
std::vector<uint8_t> screenshotPng(int width, int height, int paletteNumber);

}  // namespace kaplor
