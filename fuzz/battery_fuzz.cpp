// Battery files: the first byte picks a cartridge with battery RAM, the Bandai board with its
// serial EEPROM, or a disk image; the rest is its .sav or .sad file, read at reset. The machine
// then runs and writes its battery data again (into a folder that does not exist).
#include <cstdlib>
#include <map>

#include "core/doderid.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "fuzz_support.h"
#include "persist/battery.h"

using namespace kaplor;

namespace {

std::string imageOf(int kind) {
    static std::map<int, std::string> written;
    if (auto it = written.find(kind); it != written.end()) return it->second;
    if (kind == 2) return written[kind] = fuzz::inputFile(fuzz::buildDiskImage(2), "battery2.fds");
    return written[kind] = fuzz::inputFile(fuzz::buildImage(kind == 0 ? 0 : 16, 2, 1, true),
                                           "battery" + std::to_string(kind) + ".nes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::installTestBios();
    const int kind = data[0] % 3;
    emulator.saveDir = fuzz::scratchFolder();
    if (!loadRom(emulator, imageOf(kind))) std::abort();
    fuzz::inputFile(data + 1, size - 1, emulator.romBaseName + (kind == 2 ? ".sad" : ".sav"));
    fuzz::resetHeadless();
    fuzz::runFrames(2);
    emulator.saveDir = fuzz::kNoSaveFolder;
    writeBatteryFile(emulator);
    fuzz::unloadAll();
    return 0;
}
