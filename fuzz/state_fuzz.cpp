// A state file loaded into a running machine of each supported board: the first byte picks the
// board, the rest is the state. An accepted state runs on, and saves and loads again.
#include <cstdlib>
#include <map>

#include "boards/mapper.h"
#include "fuzz_support.h"
#include "persist/save_state.h"

using namespace kaplor;

namespace {

std::string buildBoardImage(int mapper) {
    if (mapper == 20) return fuzz::inputFile(fuzz::buildDiskImage(2), "board20.fds");
    // 128 KB of PRG and 64 KB of CHR (mapper 251 always has 2 MB): every board has banks to switch.
    return fuzz::inputFile(fuzz::buildImage(mapper, 8, mapper == 251 ? 256 : 8, true),
                           "board" + std::to_string(mapper) + ".nes");
}

// Each board's image is written once and parsed again for every input.
std::string imageOf(int mapper) {
    static std::map<int, std::string> written;
    if (auto it = written.find(mapper); it != written.end()) return it->second;
    return written[mapper] = buildBoardImage(mapper);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int mapper = boardTable[data[0] % boardCount].mapper;
    if (!fuzz::openHeadless(imageOf(mapper)).empty()) std::abort();
    fuzz::runFrames(2);
    if (loadStateFromBytes(data + 1, size - 1)) {
        fuzz::runFrames(3);
        fuzz::stateRoundTrip();
        fuzz::runFrames(1);
    }
    fuzz::unloadAll();
    return 0;
}
