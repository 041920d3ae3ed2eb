// The one place where the program opens files it reads whole and files it writes whole: every
// reader refuses what is not a regular file (a FIFO would block the open or the read for ever, a
// device never ends), and every writer replaces its target atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kaplor {

// Why `path` cannot be read as a file, as a short phrase ("No such file or directory", "is a
// directory", "not a regular file (a FIFO)"), or "" when it is a regular file that can be opened.
std::string unreadableFileReason(const std::string& path);

// Opens a regular file for reading ("rb"). Anything else (FIFO, device, socket, directory) is
// refused without blocking: nullptr, with the reason in `why` when given.
std::FILE* openRegularFile(const std::string& path, std::string* why = nullptr);

// Reads at most `limit` bytes of a regular file into `out`. False when the file cannot be opened
// or read, or is not a regular file. A file longer than the limit yields the limit's worth and
// sets `truncated`.
bool readFileLimited(const std::string& path, size_t limit, std::vector<uint8_t>& out, bool* truncated = nullptr);

// What a writer may find at its path besides a regular file.
enum class WriteTarget {
    regularOnly,      // files the program names itself: anything but a regular file is refused
    characterDevice,  // an output the user named: a character device (/dev/null) is written directly
};

// Writes `size` bytes to a fresh file in the target's folder, flushes it to disk and renames it
// over the target, so a reader never sees a half-written file and a failed write leaves the old
// file as it was. A symbolic link is followed: the file it points to is replaced and the link
// stays. A target that exists and is not a regular file is refused (except a character device
// when `target` allows it, written in place). The existing file's permissions are kept. False
// with the reason in `why` when nothing was written.
bool writeFileAtomic(const std::string& path, const void* data, size_t size,
                     WriteTarget target = WriteTarget::regularOnly, std::string* why = nullptr);

}  // namespace kaplor
