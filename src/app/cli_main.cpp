// kaplor-cli: the headless runner. Each command lives in its own cli_*.cpp file and registers
// itself in the command table below.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli.h"
#include "persist/battery.h"

using namespace kaplor::cli;

static void usage() {
    std::fprintf(stderr, "usage: kaplor-cli COMMAND ARGS...\ncommands:\n");
    for (const Command& c : commands()) std::fprintf(stderr, "  %s\n", c.usage);
    std::fprintf(stderr,
                 "IMAGE may be an image inside an archive, ARCHIVE.zip#NAME.nes (or .7z), or an archive\n"
                 "alone, which stands for its first image in name order.\n");
}

int main(int argc, char** argv) {
    // A file-size limit makes a write fail (and the atomic writer keep the old file) instead of
    // killing the program half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2) {
        usage();
        return 2;
    }
    const std::string name = argv[1];
    // Headless commands leave no battery files behind unless `run --save-dir DIR` asks for them.
    kaplor::batteryFilesOn = false;
    for (const Command& c : commands())
        if (name == c.name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    if (name == "-h" || name == "--help" || name == "help") {
        usage();
        return 0;
    }
    std::fprintf(stderr, "kaplor-cli: unknown command '%s' (try kaplor-cli --help)\n", name.c_str());
    return 2;
}
