// An image file of any kind: opened in a headless runner (parsed, loaded, reset) and run for 30
// frames with sound; then its machine is saved to a state and loaded back, which must succeed.
#include "fuzz_support.h"

using namespace kaplor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::inputFile(data, size, "image.nes");
    if (fuzz::openHeadless(path).empty()) {
        fuzz::runFrames(30);
        fuzz::stateRoundTrip();
        fuzz::runFrames(1);
    }
    fuzz::unloadAll();
    return 0;
}
