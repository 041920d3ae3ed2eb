// Placeholder until the state and screenshot writers and the palette tables land: nothing is
// written or read.
#include "persist/persist.h"

namespace kaplor {

int32_t installedPaletteNumber = 7;

bool saveStateToFile(const std::string&) { return false; }
bool loadStateFromFile(const std::string&) { return false; }
bool writeScreenshot(const std::string&, int, int, int) { return false; }

}  // namespace kaplor
