// Placeholder until the state and screenshot writers land: nothing is written or read.
#include "persist/persist.h"

namespace kaplor {

bool saveStateToFile(const std::string&) { return false; }
bool loadStateFromFile(const std::string&) { return false; }
bool writeScreenshot(const std::string&, int) { return false; }

}  // namespace kaplor
