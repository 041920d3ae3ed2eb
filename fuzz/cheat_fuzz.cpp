// Cheat files (.cht): read into the lock list of a running game, applied for a few frames, saved
// and read back, which must give the same locks.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "runner/runner.h"
#include "tools/cheat.h"

using namespace kaplor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string image = fuzz::inputFile(fuzz::buildImage(4, 2, 1, true), "cheat.nes");
    if (!fuzz::openHeadless(image).empty()) std::abort();
    const std::string path = fuzz::inputFile(data, size, "game.cht");
    if (LoadCheatFile(path)) {
        // The runner applies the locks at the end of every picture while cheats are on.
        fuzz::runner().emulator().cheatsEnabled = 1;
        fuzz::runFrames(2);
        ApplyLocks();
        const CheatState before = cheats;
        const std::string again = fuzz::scratchFolder() + "again.cht";
        if (!SaveCheatFile(again)) std::abort();
        cheats.LockCount = 0;
        if (before.LockCount > 0 && !LoadCheatFile(again)) std::abort();
        if (cheats.LockCount != before.LockCount ||
            std::memcmp(cheats.LockAddr, before.LockAddr, sizeof before.LockAddr) != 0 ||
            std::memcmp(cheats.LockValue, before.LockValue, sizeof before.LockValue) != 0)
            std::abort();
    }
    fuzz::runner().emulator().cheatsEnabled = 0;
    fuzz::unloadAll();
    return 0;
}
