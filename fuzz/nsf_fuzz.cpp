// An NSF tune: opened, played for a few chunks, switched to another song (chosen by the input's
// last byte), played again and unloaded.
#include "fuzz_support.h"
#include "nsf/nsf_machine.h"
#include "nsf/nsf_player.h"

using namespace kaplor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A runaway routine (most random tunes have one) stops after a few thousand instructions
    // instead of millions; the code paths are the same.
    static const bool once = (nsfSetOutput(44100, 0, 1), nsfSetInstructionLimits(1u << 14, 1u << 12), true);
    (void)once;
    const std::string path = fuzz::inputFile(data, size, "tune.nsf");
    if (nsfOpen(path)) {
        std::vector<int16_t> pcm;
        for (int i = 0; i < 3; ++i) nsfRenderChunk(pcm);
        nsfStartSong(size > 0 ? 1 + data[size - 1] % 8 : 2);
        for (int i = 0; i < 3; ++i) nsfRenderChunk(pcm);
        nsfRestartSong(1);
        nsfRenderChunk(pcm);
    }
    nsfUnload();
    fuzz::unloadAll();
    return 0;
}
