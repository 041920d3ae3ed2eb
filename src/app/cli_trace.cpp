// kaplor-cli trace IMAGE [--pc HEX] [--p HEX] [--s HEX] [--machine classic|accurate] --count N
// Resets the machine, overrides PC/P/S when given, and runs N instructions one at a time,
// printing the registers before each. On the accurate machine CYC counts CPU cycles since
// power-on and an interrupt entry is a step of its own.
#include <cstdio>

#include "app/cli.h"
#include "runner/runner.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "cpu/cpu.h"
#include "accurate/accurate.h"

namespace kaplor::cli {

int runTrace(const Args& args) {
    std::string path;
    uint32_t pc = 0, p = 0, s = 0;
    bool havePc = false, haveP = false, haveS = false, haveCount = false;
    uint64_t count = 0;
    int machine = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) return nullptr;
            (void)what;
            return &args[++i];
        };
        if (a == "--pc" || a == "--p" || a == "--s") {
            const std::string* v = value(a.c_str());
            uint32_t out = 0;
            if (!v || !parseHex(*v, a == "--pc" ? 0xFFFF : 0xFF, out))
                return badInput(path, "malformed number for " + a);
            if (a == "--pc") pc = out, havePc = true;
            else if (a == "--p") p = out, haveP = true;
            else s = out, haveS = true;
        } else if (a == "--machine") {
            const std::string* v = value("--machine");
            if (!v || !parseMachine(*v, machine)) return badInput(path, "--machine needs classic or accurate");
        } else if (a == "--count") {
            const std::string* v = value("--count");
            if (!v || !parseDecimal(*v, 100000000, count)) return badInput(path, "malformed number for --count");
            haveCount = true;
        } else if (!a.empty() && a[0] == '-') {
            return badInput(path, "unknown option " + a);
        } else if (path.empty()) {
            path = a;
        } else {
            return badInput(a, "unexpected argument");
        }
    }
    if (path.empty()) return badInput("", "usage: kaplor-cli trace IMAGE [--pc HEX] [--p HEX] [--s HEX] [--machine classic|accurate] --count N");
    if (!haveCount) return badInput(path, "missing --count N");

    int status = 0;
    // The machine as a reset leaves it; battery files as the program's default (the current folder).
    RunnerSettings settings;
    settings.skip = {1, 5};
    settings.machine = machine == 1 ? MachineChoice::accurate : MachineChoice::classic;
    if (!loadForRun(path, settings, status)) return status;
    const bool accurate = headlessRunner().machine() == MachineChoice::accurate;
    if (machine == 1 && !accurate) std::fprintf(stderr, "%s: %s\n", path.c_str(), headlessRunner().log.message);
    if (havePc) cpu.PC = static_cast<uint16_t>(pc);
    if (haveP) cpu.P = static_cast<uint8_t>(p);
    if (haveS) cpu.S = static_cast<uint8_t>(s);
    for (uint64_t n = 0; n < count; ++n) {
        if (accurate) {
            std::printf("%04X  A:%02X X:%02X Y:%02X P:%02X SP:%02X CYC:%llu\n", cpu.PC, cpu.A, cpu.X, cpu.Y, cpu.P,
                        cpu.S, static_cast<unsigned long long>(accurateCycles()));
            accurateStepInstruction();
            continue;
        }
        std::printf("%04X  A:%02X X:%02X Y:%02X P:%02X SP:%02X CYC:%d\n", cpu.PC, cpu.A, cpu.X, cpu.Y, cpu.P, cpu.S,
                    cycleCounter);
        cpuStopRequest = 0;
        cpuRun(0);
    }
    headlessRunner().close();
    return 0;
}

}  // namespace kaplor::cli
