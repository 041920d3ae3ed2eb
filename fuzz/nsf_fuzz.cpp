// An NSF tune: opened, played for a few chunks, switched to another song (chosen by the input's
// last byte), played again and unloaded.
#include "fuzz_support.h"
#include "nsf/nsf_player.h"

using namespace kaplor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool output = (nsfSetOutput(44100, 0, 1), true);
    (void)output;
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
