// Archives written by the tests themselves with libarchive's writer: zip and 7z files holding
// chosen entries, some of them encrypted, plus the byte patches that make a zip lie about a size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaplor::test {

struct TestEntry {
    std::string name;
    std::vector<uint8_t> bytes;
    bool folder = false;
};

enum class ArchiveKind { zip, sevenZip };

// Writes the entries, in order, as an archive at `path`. With a passphrase, a zip's entries are
// encrypted with the traditional zip cipher. Names are written from a UTF-8 locale (a zip flags
// them UTF-8, a 7z stores them as UTF-16) unless `utf8Names` is false: then from the C locale,
// and a zip keeps their bytes unflagged, as old tools wrote Shift-JIS names. False when libarchive
// refuses.
bool writeTestArchive(const std::string& path, ArchiveKind kind, const std::vector<TestEntry>& entries,
                      const std::string& passphrase = "", bool utf8Names = true);

// Rewrites the uncompressed size of every entry of a zip file (local headers and central
// directory) to `size`, leaving the data as it is: a "zip bomb" whose headers claim a small
// entry. Returns the number of headers patched.
int patchZipSizes(const std::string& path, uint32_t size);

} // namespace kaplor::test
