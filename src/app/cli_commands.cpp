// The table of kaplor-cli commands.
#include "app/cli.h"

namespace kaplor::cli {

int runInfo(const Args& args);
int runTrace(const Args& args);
int runRun(const Args& args);
int runBench(const Args& args);

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"info", "info IMAGE", runInfo},
        {"trace", "trace IMAGE [--pc HEX] [--p HEX] [--s HEX] --count N", runTrace},
        {"run", "run IMAGE --frames N [--input SCRIPT] [--sprites8] [--display8] [--bios FILE]", runRun},
        {"bench", "bench IMAGE [--frames N]", runBench},
    };
    return table;
}

}  // namespace kaplor::cli
