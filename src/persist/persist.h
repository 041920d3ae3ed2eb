// Save states and screenshots as the emulation thread's actions call them. The declarations
// match the state and screenshot writers (persist/save_state.h, persist/screenshot.h) and the
// installed palette number (video/palette.h); until those land, persist_placeholder.cpp stands in.
#pragma once

#include <cstdint>
#include <string>

namespace kaplor {

constexpr int kScreenshotWidth = 256;
constexpr int kScreenshotShortHeight = 224;
constexpr int kScreenshotTallHeight = 240;

// Writes the whole machine to `path`. False when the file cannot be written.
bool saveStateToFile(const std::string& path);
// Replaces the machine by the state in `path` when the file is a state of this machine; false
// (and the machine unchanged) otherwise.
bool loadStateFromFile(const std::string& path);
// Writes the frame buffer as a PNG of `width` x `height` through palette table `paletteNumber`.
// False when the file cannot be written.
bool writeScreenshot(const std::string& path, int width, int height, int paletteNumber);
// The palette table the display shows, which screenshots are drawn with.
extern int32_t installedPaletteNumber;

}  // namespace kaplor
