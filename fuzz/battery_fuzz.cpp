// Battery files: the first byte picks a cartridge with battery RAM, the Bandai board with its
// serial EEPROM, or a disk image; the rest is its .sav or .sad file, which the runner reads at the
// reset that opens the game. The machine then runs and writes its battery data again into a
// folder that does not exist, which must fail; a Reset whose battery write failed must keep the
// saves in memory.
#include <cstdlib>
#include <map>
#include <vector>

#include "core/rom_image.h"
#include "fuzz_support.h"
#include "persist/battery.h"
#include "runner/runner.h"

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
    const int kind = data[0] % 3;
    const std::string image = imageOf(kind);
    fuzz::inputFile(data + 1, size - 1, romBaseNameOf(image) + (kind == 2 ? ".sad" : ".sav"));
    if (!fuzz::openHeadless(image, fuzz::scratchFolder()).empty()) std::abort();
    fuzz::runFrames(2);

    DODERID& emu = fuzz::runner().emulator();
    emu.saveDir = fuzz::kNoSaveFolder;
    // A cartridge always has its save memory to write; a disk only the bytes that changed.
    const std::vector<uint8_t> saves = batteryContents();
    const bool somethingToWrite = kind != 2 || saves.size() > 4;
    std::string why;
    const bool written = writeBatteryFile(emu, &why);
    if (written == somethingToWrite || (!written && why.empty())) std::abort();

    fuzz::runner().perform(kActionReset);
    if (somethingToWrite && batteryContents() != saves) std::abort();
    fuzz::unloadAll();
    return 0;
}
