// The desktop program `kaplor`; its body is desktopMain.
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/desktop_main.h"
#include "library/archive_image.h"
#include "persist/image_file.h"

int main(int argc, char** argv) {
    // An archive named alone runs its first image in name order; the others are named on stderr
    // so that the user can pick one with "archive.zip#name.nes".
    std::string resolved;
    if (argc == 2 && argv[1][0] != '-') {
        std::vector<std::string> others;
        resolved = kaplor::resolveImagePath(argv[1], &others);
        if (!others.empty()) {
            std::fprintf(stderr, "kaplor: %s: runs %s; the archive also holds:\n", argv[1], resolved.c_str());
            for (const std::string& name : others)
                std::fprintf(stderr, "  %s\n", kaplor::archiveEntryPath(argv[1], name).c_str());
        }
        argv[1] = resolved.data();
    }
    return kaplor::desktopMain(argc, argv);
}
