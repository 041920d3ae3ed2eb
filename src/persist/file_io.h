// Whole-file reads and atomic writes for the per-game files (states, battery files, pictures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kaplor {

// Reads at most `limit` bytes of a file into `out`. False when the file cannot be opened or read.
// A file longer than the limit yields the limit's worth and sets `truncated`.
bool readFileLimited(const std::string& path, size_t limit, std::vector<uint8_t>& out, bool* truncated = nullptr);

// Writes `size` bytes to a fresh file in the same folder as `path` and renames it over `path`, so
// a reader never sees a half-written file and a failed write leaves the old file as it was.
// False (and no change) when the folder cannot be written.
bool writeFileAtomic(const std::string& path, const void* data, size_t size);

}  // namespace kaplor
