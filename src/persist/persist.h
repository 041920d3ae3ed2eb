// Save states and screenshots, as the emulation thread's actions call them.
#pragma once

#include <string>

namespace kaplor {

// Writes the whole machine to `path`. False when the file cannot be written.
bool saveStateToFile(const std::string& path);
// Replaces the machine by the state in `path` when the file is a state of this machine; false
// (and the machine unchanged) otherwise.
bool loadStateFromFile(const std::string& path);
// Writes the frame buffer as a PNG of 256 x `height` (240, or 224 without the top and bottom 8
// lines). False when the file cannot be written.
bool writeScreenshot(const std::string& path, int height);

}  // namespace kaplor
