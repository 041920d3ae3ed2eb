#include "persist/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kaplor {

bool readFileLimited(const std::string& path, size_t limit, std::vector<uint8_t>& out, bool* truncated) {
    out.clear();
    if (truncated) *truncated = false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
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

bool writeFileAtomic(const std::string& path, const void* data, size_t size) {
    static std::atomic<unsigned> serial{0};
    const std::string temp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace kaplor
