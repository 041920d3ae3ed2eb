#include "persist/state_picture.h"

#include <vector>

#include "persist/file_io.h"
#include "persist/screenshot.h"

namespace kaplor {

std::string statePicturePath(const std::string& stateFile) { return stateFile + ".png"; }

bool writeStatePicture(const std::string& stateFile, int paletteNumber, std::string* why) {
    const std::vector<uint8_t> png = screenshotPng(kScreenshotWidth, kScreenshotShortHeight, paletteNumber);
    if (png.empty()) {
        if (why) *why = "no picture";
        return false;
    }
    return writeFileAtomic(statePicturePath(stateFile), png.data(), png.size(), WriteTarget::regularOnly, why);
}

}  // namespace kaplor
