// Short reasons for per-game files that could not be written or read, for the game screen's
// message ("Real Time Save failed: " + reason) and for stderr.
#pragma once

#include <string>

namespace kaplor {

// The system's sentence for an errno value ("Permission denied", "No space left on device"); a
// general sentence when the value is 0 (the failure left no system error behind).
std::string fileErrorText(int err, const char* general = "the file could not be written");

// Stores `text` in *why when the caller asked for a reason.
inline void setReason(std::string* why, const std::string& text) {
    if (why) *why = text;
}

}  // namespace kaplor
