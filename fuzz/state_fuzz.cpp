// A state file loaded into a running machine of each supported board: the first byte picks the
// board, the rest is the state. An accepted state runs on, and saves and loads again.
#include <cstdlib>
#include <map>

#include "boards/mapper.h"
#include "core/doderid.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "fuzz_support.h"
#include "persist/save_state.h"

using namespace kaplor;

namespace {

std::string buildBoardImage(int mapper) {
    if (mapper == 20) {
        std::vector<uint8_t> disk(16 + 2 * 65500, 0);
        disk[0] = 'F';
        disk[1] = 'D';
        disk[2] = 'S';
        disk[3] = 0x1A;
        disk[4] = 2;
        for (size_t i = 16; i < disk.size(); ++i) disk[i] = static_cast<uint8_t>(i * 13);
        return fuzz::inputFile(disk, "board20.fds");
    }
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
    fuzz::installTestBios();
    emulator.saveDir = fuzz::kNoSaveFolder;
    const int mapper = boardTable[data[0] % boardCount].mapper;
    if (!loadRom(emulator, imageOf(mapper))) std::abort();
    fuzz::resetHeadless();
    fuzz::runFrames(2);
    if (loadStateFromBytes(data + 1, size - 1)) {
        fuzz::runFrames(3);
        const std::vector<uint8_t> again = saveStateToBytes();
        if (again.empty() || !loadStateFromBytes(again.data(), again.size())) std::abort();
        fuzz::runFrames(1);
    }
    fuzz::unloadAll();
    return 0;
}
