// The headless runner's input scripts: parsed as `kaplor-cli run --input` parses them; what is
// accepted must be sorted by frame with pads 1-4, a disk operation or the reset button.
#include <cstdlib>
#include <vector>

#include "app/cli.h"

using namespace kaplor::cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> text(data, data + size);
    std::vector<PadChange> changes;
    std::string error;
    if (parseInputScript(text, changes, error)) {
        for (size_t i = 0; i < changes.size(); ++i) {
            const PadChange& c = changes[i];
            if (i > 0 && changes[i - 1].frame > c.frame) std::abort();
            const bool button = c.diskOperation != nullptr || c.reset;
            if (button ? c.pad != -1 : (c.pad < 0 || c.pad > 3)) std::abort();
        }
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        std::abort();
    }
    return 0;
}
