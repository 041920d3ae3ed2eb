// The desktop program `kaplor`; its body is desktopMain.
#include "desktop/desktop_main.h"

int main(int argc, char** argv) { return kaplor::desktopMain(argc, argv); }
