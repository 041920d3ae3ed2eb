// Archives: the input is a .zip or .7z file held in memory. Whatever it holds, listing and reading
// end without a crash, list only safe image names in order, and never hand back more than the
// entry limit; the path form reads the same bytes from a file.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "library/archive_image.h"
#include "library/rom_list.h"
#include "persist/image_file.h"

using namespace kaplor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> images;
    std::string why;
    const bool listed = listArchiveImagesInMemory(data, size, images, why);
    if (!listed && why.empty()) std::abort(); // a refusal always says why
    if (!std::is_sorted(images.begin(), images.end())) std::abort();
    for (const std::string& name : images)
        if (!isSafeArchiveEntryName(name) || !isRomFileName(name)) std::abort();

    std::vector<uint8_t> bytes;
    // Two entries at most: each read walks the archive again.
    for (size_t i = 0; i < images.size() && i < 2; ++i) {
        if (readArchiveEntryInMemory(data, size, images[i], bytes, why)) {
            if (bytes.size() > kMaxArchiveEntryBytes) std::abort();
        } else if (!bytes.empty() || why.empty()) {
            std::abort();
        }
    }
    if (!images.empty()) {
        // The same archive as a file, through the path form, gives the same answer.
        const std::string archive = fuzz::inputFile(data, size, "input.zip");
        std::vector<uint8_t> fromFile;
        const bool inMemory = readArchiveEntryInMemory(data, size, images[0], bytes, why);
        if (readImageFile(archiveEntryPath(archive, images[0]), fromFile) != inMemory || fromFile != bytes)
            std::abort();
    }
    return 0;
}
