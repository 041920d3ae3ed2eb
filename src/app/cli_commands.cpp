// The table of kaplor-cli commands.
#include "app/cli.h"

namespace kaplor::cli {

int runInfo(const Args& args);
int runTrace(const Args& args);
int runRun(const Args& args);
int runBench(const Args& args);
int runEncipherSamples(const Args& args);
int runNsf(const Args& args);
int runDb(const Args& args);

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"info", "info IMAGE", runInfo},
        {"trace", "trace IMAGE [--pc HEX] [--p HEX] [--s HEX] --count N", runTrace},
        {"run",
         "run IMAGE --frames N [--png FILE] [--tall] [--palette N] [--input SCRIPT] [--state-save FILE] "
         "[--state-load FILE] [--sprites8] [--display8] [--bios FILE] [--wav FILE [--rate 22050|44100] "
         "[--engine 1|2] [--effect 0|1|2]] [--cheats FILE]",
         runRun},
        {"bench", "bench IMAGE [--frames N] [--sound [--rate R] [--engine E] [--effect F]]", runBench},
        {"encipher-samples", "encipher-samples IN OUT", runEncipherSamples},
        {"nsf", "nsf FILE [--song N] [--seconds S] --wav FILE [--rate 22050|44100] [--engine 1|2] [--effect 0|1|2]",
         runNsf},
        {"db", "db decode FILE [--list] | db encode TEXT OUT [--list] | db build FOLDER OUT [--dat DATFILE] "
                "[--merge]",
         runDb},
    };
    return table;
}

}  // namespace kaplor::cli
