// Screenshots: the emulated picture as an indexed-colour PNG whose palette holds only the colours
// that occur, named "<picDir><base>.png", then "<base>_1.png", "<base>_2.png", ... (the first
// free name; files are never overwritten).
#pragma once

#include <string>

namespace kaplor {

class DODERID;

constexpr int kScreenshotWidth = 256;
constexpr int kScreenshotShortHeight = 224;  // lines 8-231, the part a television shows
constexpr int kScreenshotTallHeight = 240;

// The first free screenshot name for the running image.
std::string nextScreenshotPath(const DODERID& emulator);

// Writes the frame buffer as a PNG through table `paletteNumber`. `width` must be 256 and
// `height` 224 or 240. False (and no file) when the file cannot be written or the arguments are
// not a picture size.
bool writeScreenshot(const std::string& path, int width, int height, int paletteNumber);

// The screenshot action at a presented frame: picks the name, writes the picture (240 lines
// when `screenshotTall` is set, else 224) and clears `screenshotRequest`. Returns the path for the
// "Screen Saved to " message, also when the write failed (the message is shown either way).
std::string takeScreenshot(DODERID& emulator, int paletteNumber);

}  // namespace kaplor
