// The picture of a save state: the frame on show when the state was saved, as a PNG beside the
// state file, for the slot window. The state file itself is untouched by it.
#pragma once

#include <string>

namespace kaplor {

// "<state file>.png".
std::string statePicturePath(const std::string& stateFile);
// Writes the frame buffer (the lines a television shows, through table `paletteNumber`) as the
// picture of `stateFile`, replacing an older one. False with the reason in *why when it failed.
bool writeStatePicture(const std::string& stateFile, int paletteNumber, std::string* why = nullptr);

}  // namespace kaplor
