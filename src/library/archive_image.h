// Game images kept inside .zip and .7z archives: finding them, and reading one into memory.
// Nothing is ever extracted to disk. An image inside an archive has a path of its own,
// "folder/archive.zip#inner/name.nes": the '#' follows a name ending in .zip or .7z (any case) that
// is an existing file, so a plain file with '#' in its name keeps its meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kaplor {

// No game image comes near this; a bigger entry is refused before and while it is read, since the
// size an archive's header gives can be false (a "zip bomb" claims a small size and inflates to
// gigabytes).
constexpr uint64_t kMaxArchiveEntryBytes = 16u << 20;
// An archive naming more entries than this is refused rather than listed.
constexpr size_t kMaxArchiveEntries = 65536;

// Why an archive or one of its entries is refused, as sentences for the user. The command line
// prints them and the browser shows them, so they are kept here, once.
namespace archive_text {
inline constexpr const char* kCannotOpen = "the archive cannot be opened";
inline constexpr const char* kDamaged = "the archive is damaged, or is not a .zip or .7z archive";
inline constexpr const char* kEncrypted =
    "the game image in the archive is encrypted; extract it with its password first";
inline constexpr const char* kTooLarge =
    "the entry in the archive is larger than 16 MB, which no game image is";
inline constexpr const char* kUnsafeName =
    "the archive names an entry outside its own folder (an absolute path or \"..\"), so it is not read";
inline constexpr const char* kTooManyEntries = "the archive holds more than 65536 entries, so it is not read";
inline constexpr const char* kNoImage = "the archive holds no game image (.nes, .nez or .fds)";
inline constexpr const char* kNoSuchEntry = "the archive holds no entry of that name";
} // namespace archive_text

// True for a file name ending in ".zip" or ".7z", ignoring case.
bool isArchiveFileName(const std::string& name);

// Splits an archive entry's path at the first '#' whose left part ends in .zip or .7z and is an
// existing regular file; `entry` is the rest (not empty). False, leaving both untouched, for any
// other path.
bool splitArchivePath(const std::string& path, std::string& archive, std::string& entry);
// The path of `entry` inside `archive`.
std::string archiveEntryPath(const std::string& archive, const std::string& entry);

// Whether an entry name stays inside the archive's folder when joined to it: not absolute (no
// leading '/' or '\', no drive letter) and no ".." between separators.
bool isSafeArchiveEntryName(const std::string& name);

// The names of the game images in `archive` (entries whose name isRomFileName accepts; folders
// are not listed), in byte order of their names. False with the sentence in `why` when the file
// cannot be opened or is damaged, names an unsafe entry (anywhere in it) or has too many entries.
// An archive without images lists nothing and returns true.
bool listArchiveImages(const std::string& archive, std::vector<std::string>& images, std::string& why);

// Reads entry `entry` (its exact name) of `archive` into `bytes`. False with the sentence in `why`
// (bytes empty) when the archive cannot be opened or is damaged on the way to the entry, an entry
// name met on the way is unsafe (the walk stops at the entry: nothing is ever extracted, and a
// solid 7z would have to be inflated to its end), it has no such entry, the entry is encrypted,
// or it is, or inflates to, more than kMaxArchiveEntryBytes.
bool readArchiveEntry(const std::string& archive, const std::string& entry, std::vector<uint8_t>& bytes,
                      std::string& why);

// The same two from an archive held in memory (the fuzz target reads archives this way).
bool listArchiveImagesInMemory(const uint8_t* data, size_t size, std::vector<std::string>& images,
                               std::string& why);
bool readArchiveEntryInMemory(const uint8_t* data, size_t size, const std::string& entry,
                              std::vector<uint8_t>& bytes, std::string& why);

} // namespace kaplor
