// An image file of any kind: parsed, loaded, reset and run for 30 frames with sound; then its
// machine is saved to a state and loaded back, which must succeed.
#include "core/doderid.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "fuzz_support.h"

using namespace kaplor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::installTestBios();
    emulator.saveDir = fuzz::kNoSaveFolder;
    const std::string path = fuzz::inputFile(data, size, "image.nes");
    if (loadRom(emulator, path)) {
        fuzz::resetHeadless();
        fuzz::runFrames(30);
        fuzz::stateRoundTrip();
        fuzz::runFrames(1);
    }
    fuzz::unloadAll();
    return 0;
}
