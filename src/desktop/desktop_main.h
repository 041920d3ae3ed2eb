// The desktop program's body: the command line, the application object, the platform layer, and
// the ROM browser (or the image named on the command line first) until the browser closes.
// Returns the program's exit status.
#pragma once

namespace kaplor {

int desktopMain(int argc, char** argv);

}  // namespace kaplor
