/*
 * Reads and writes per-game files through POSIX descriptors. Every read goes through
 * openRegularFd, which refuses anything but a regular file. Its result is then turned into a
 * reason (unreadableFileReason), wrapped in a stdio stream (openRegularFile) or read up to a byte
 * limit (readFileLimited). A write follows symbolic links to the final path, fills a temporary
 * file in the same folder, flushes it and renames it over that path, so a failed write leaves the
 * old file as it was. A character device, when the caller asks for one, is written in place
 * instead.
 */
#include "persist/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kaplor {

namespace {

std::string kindReason(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "not a regular file (a FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
    if (S_ISSOCK(mode)) return "not a regular file (a socket)";
    return "not a regular file";
}

// Opens read-only without blocking (a FIFO without a writer would block the open) and keeps the
// descriptor only for a regular file; it is switched back to blocking reads.
int openRegularFd(const std::string& path, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // When fstat itself fails, st stays zero-filled, so its mode matches no kind and the
        // reason is the general one.
        if (why) *why = kindReason(st.st_mode);
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::string folderOf(const std::string& path) {
    // Keeps the trailing slash so a name can be appended directly: "saves/a.sav" gives "saves/",
    // and a bare name gives "" (the current folder).
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path a chain of symbolic links ends at (which need not exist yet). Empty after too many
// links (a loop).
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A missing path ends the chain like a plain file does, so a file still to be created is
        // returned as named.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        // One byte more than the reported size (4095 when the size reads 0); a result that fills
        // the whole buffer means the target did not fit, and the chain is given up.
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return {};
        target.resize(static_cast<size_t>(n));
        // A relative target counts from the link's folder: "/s/a.sav" pointing at "b.sav"
        // continues with "/s/b.sav".
        path = !target.empty() && target[0] == '/' ? target : folderOf(path) + target;
    }
    return {};
}

// write may take fewer bytes than asked, so it loops; an interrupted call is retried, and a write
// of zero bytes counts as failure.
bool writeAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool fail(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

}  // namespace

std::string unreadableFileReason(const std::string& path) {
    std::string why;
    const int fd = openRegularFd(path, &why);
    // Opened only to test it, then closed; an empty reason means readable.
    if (fd < 0) return why.empty() ? "cannot open" : why;
    ::close(fd);
    return "";
}

std::FILE* openRegularFile(const std::string& path, std::string* why) {
    const int fd = openRegularFd(path, why);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        if (why) *why = std::strerror(errno);
        ::close(fd);
    }
    return f;
}

// Returns false only when the file cannot be opened or a read fails. With limit 8192 and a
// 10000-byte file, out holds 8192 bytes, the one-byte probe finds more, and *truncated is set.
bool readFileLimited(const std::string& path, size_t limit, std::vector<uint8_t>& out, bool* truncated) {
    out.clear();
    if (truncated) *truncated = false;
    std::FILE* f = openRegularFile(path);
    if (!f) return false;
    uint8_t chunk[16384];
    bool ok = true;
    while (out.size() < limit) {
        const size_t want = std::min(sizeof chunk, limit - out.size());
        const size_t got = std::fread(chunk, 1, want, f);
        out.insert(out.end(), chunk, chunk + got);
        if (got < want) {
            ok = !std::ferror(f);
            break;
        }
    }
    if (ok && truncated && out.size() == limit) *truncated = std::fgetc(f) != EOF;
    std::fclose(f);
    return ok;
}

bool writeFileAtomic(const std::string& path, const void* data, size_t size, WriteTarget target,
                     std::string* why) {
    if (path.empty()) return fail(why, "no file name");
    // Links are followed so that the rename replaces their final target, not the link itself.
    const std::string file = followLinks(path);
    if (file.empty()) return fail(why, "too many levels of symbolic links");

    mode_t mode = 0666;  // a new file: what the umask allows
    bool keepMode = false;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        if (S_ISCHR(st.st_mode) && target == WriteTarget::characterDevice) {
            // A device has no old content to protect and cannot be replaced: write it in place.
            const int fd = ::open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) return fail(why, std::strerror(errno));
            const bool ok = writeAll(fd, data, size);
            const int saved = errno;
            ::close(fd);
            return ok || fail(why, std::strerror(saved));
        }
        if (!S_ISREG(st.st_mode)) return fail(why, kindReason(st.st_mode));
        // All permission bits, setuid, setgid and sticky included, are carried over to the
        // replacement.
        mode = st.st_mode & 07777;
        keepMode = true;
    }

    // Process id and serial keep names distinct across processes and threads; O_EXCL and
    // O_NOFOLLOW refuse any existing name or link at that path.
    static std::atomic<unsigned> serial{0};
    const std::string temp = folderOf(file) + ".kaplor-" + std::to_string(::getpid()) + "-" +
                             std::to_string(serial++) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fail(why, std::strerror(errno));
    bool ok = writeAll(fd, data, size);
    // A zero-byte write can leave errno unset, so EIO stands in for it.
    int error = ok ? 0 : (errno != 0 ? errno : EIO);
    // The replacement keeps the old file's permissions; where that is not allowed it gets the
    // default ones, which is no reason to lose the data.
    if (ok && keepMode) static_cast<void>(::fchmod(fd, mode));
    // Flushed before the rename so the name never points at content that is not yet on disk.
    if (ok && ::fsync(fd) != 0) ok = false, error = errno;
    if (::close(fd) != 0 && ok) ok = false, error = errno;
    // Same folder, same file system: the rename swaps the file in one step.
    if (ok && std::rename(temp.c_str(), file.c_str()) != 0) ok = false, error = errno;
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(why, std::strerror(error));
    }
    return true;
}

}  // namespace kaplor
