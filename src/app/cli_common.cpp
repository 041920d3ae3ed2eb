#include <cstdio>

#include "app/cli.h"
#include "core/rom_image.h"
#include "library/archive_image.h"
#include "persist/file_io.h"
#include "persist/image_file.h"
#include "runner/runner.h"

namespace kaplor::cli {

int badInput(const std::string& file, const std::string& reason) {
    if (file.empty())
        std::fprintf(stderr, "kaplor-cli: %s\n", reason.c_str());
    else
        std::fprintf(stderr, "kaplor-cli: %s: %s\n", file.c_str(), reason.c_str());
    return 2;
}

bool parseHex(const std::string& text, uint32_t maxValue, uint32_t& out) {
    size_t i = 0;
    if (text.size() > 1 && text[0] == '$') i = 1;
    else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
    if (i >= text.size() || text.size() - i > 8) return false;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    if (v > maxValue) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parseDecimal(const std::string& text, uint64_t maxValue, uint64_t& out) {
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > maxValue) return false;
    out = v;
    return true;
}

bool checkReadable(const std::string& path, int& status) {
    const std::string why = unreadableFileReason(path);
    if (why.empty()) return true;
    status = badInput(path, "cannot open: " + why);
    return false;
}

bool checkImageReadable(std::string& path, int& status) {
    std::vector<std::string> others;
    const std::string resolved = resolveImagePath(path, &others);
    if (!others.empty()) {
        std::fprintf(stderr, "kaplor-cli: %s: runs %s; the archive also holds:\n", path.c_str(),
                     resolved.c_str());
        for (const std::string& name : others)
            std::fprintf(stderr, "  %s\n", archiveEntryPath(path, name).c_str());
    }
    path = resolved;
    std::string archive, entry;
    const bool inArchive = splitArchivePath(path, archive, entry);
    if (!checkReadable(inArchive ? archive : path, status)) return false;
    if (inArchive || isArchiveFileName(path)) {
        // The archive's own sentence (damaged, encrypted, too large, ...) says more than the
        // parser's "not a game image" would.
        std::vector<uint8_t> bytes;
        std::string why;
        if (!readImageFile(path, bytes, &why)) {
            status = badInput(path, why);
            return false;
        }
    }
    return true;
}

bool writeOutputFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return !bytes.empty() && writeFileAtomic(path, bytes.data(), bytes.size(), WriteTarget::characterDevice);
}

Runner& headlessRunner() {
    static FrontEnd frontEnd;
    static Runner runner(frontEnd);
    return runner;
}

bool loadForRun(const std::string& named, const RunnerSettings& settings, int& status) {
    std::string path = named;
    if (!checkImageReadable(path, status)) return false;
    if (const std::string why = headlessRunner().open(path, settings); !why.empty()) {
        status = badInput(path, why);
        return false;
    }
    return true;
}

}  // namespace kaplor::cli
