// An image file of any kind: parsed, loaded, reset and run for 30 frames with sound; then its
// machine is saved to a state and loaded back, which must succeed.
#include <cstdlib>

#include "core/doderid.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "fuzz_support.h"
#include "persist/save_state.h"

using namespace kaplor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::installTestBios();
    emulator.saveDir = fuzz::kNoSaveFolder;
    const std::string path = fuzz::inputFile(data, size, "image.nes");
    if (loadRom(emulator, path)) {
        fuzz::resetHeadless();
        fuzz::runFrames(30);
        const std::vector<uint8_t> saved = saveStateToBytes();
        if (saved.empty() || !loadStateFromBytes(saved.data(), saved.size())) std::abort();
        fuzz::runFrames(1);
    }
    fuzz::unloadAll();
    return 0;
}
