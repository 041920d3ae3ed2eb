// Archives through libarchive, reading only: the zip and 7z formats are enabled and nothing else,
// entries are inflated into memory with a hard cap, and no entry is ever written anywhere.
#include "library/archive_image.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "core/rom_image.h"
#include "library/rom_list.h"
#include "persist/file_io.h"

namespace kaplor {

namespace {

bool endsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// libarchive gives entry names in the locale's character set, and the program may run in the C
// locale, where a 7z's UTF-16 names and a zip's names flagged UTF-8 cannot be converted (the
// name is lost). While an archive is read, this thread uses a UTF-8 locale: names come out as
// UTF-8, and a zip's unflagged names (often Shift-JIS) as the bytes stored. Other threads keep
// their locale.
class Utf8Names {
  public:
    Utf8Names() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8) previous_ = uselocale(utf8);
    }
    ~Utf8Names() {
        if (previous_) uselocale(previous_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

  private:
    locale_t previous_ = nullptr;
};

// An entry's name as the locale above gives it; nullptr when it has none.
const char* entryName(archive_entry* entry) {
    if (const char* name = archive_entry_pathname(entry)) return name;
    return archive_entry_pathname_utf8(entry);
}

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// A reader that knows zip and 7z only: the fewer formats, the less parser is exposed to a file
// that only looks like an archive.
ArchivePtr newReader() {
    ArchivePtr a(archive_read_new(), archive_read_free);
    if (a) {
        archive_read_support_format_zip(a.get());
        archive_read_support_format_7zip(a.get());
    }
    return a;
}

// Where the archive's bytes come from: a file (opened once, refused unless regular) or memory.
struct Source {
    const std::string* path = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Opens the source and walks its entry headers, handing each to `visit` (which returns false to
// stop the walk, having read what it wanted). False with the sentence in `why` when the archive
// cannot be opened, is damaged, names an unsafe entry or too many entries.
bool walkArchive(const Source& source, std::string& why,
                 const std::function<bool(archive*, archive_entry*)>& visit) {
    const Utf8Names names; // outlives the reader
    ArchivePtr a = newReader();
    if (!a) {
        why = archive_text::kCannotOpen;
        return false;
    }
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(nullptr, std::fclose);
    int opened;
    if (source.path) {
        file.reset(openRegularFile(*source.path));
        if (!file) {
            why = archive_text::kCannotOpen;
            return false;
        }
        // The descriptor reader can seek, which 7z needs (its directory is at the end).
        opened = archive_read_open_fd(a.get(), fileno(file.get()), 64 * 1024);
    } else {
        opened = archive_read_open_memory(a.get(), source.data, source.size);
    }
    if (opened != ARCHIVE_OK) {
        why = archive_text::kDamaged;
        return false;
    }
    size_t count = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) return true;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            // A 7z archive whose directory is encrypted cannot even be listed.
            why = archive_read_has_encrypted_entries(a.get()) > 0 ? archive_text::kEncrypted
                                                                  : archive_text::kDamaged;
            return false;
        }
        if (++count > kMaxArchiveEntries) {
            why = archive_text::kTooManyEntries;
            return false;
        }
        const char* name = entryName(entry);
        if (!name || !isSafeArchiveEntryName(name)) {
            why = archive_text::kUnsafeName;
            return false;
        }
        if (!visit(a.get(), entry)) return true;
    }
}

bool isImageEntry(archive_entry* entry) {
    const char* name = entryName(entry);
    return archive_entry_filetype(entry) == AE_IFREG && name && isRomFileName(name);
}

bool listImages(const Source& source, std::vector<std::string>& images, std::string& why) {
    images.clear();
    const bool ok = walkArchive(source, why, [&images](archive*, archive_entry* entry) {
        if (isImageEntry(entry)) images.emplace_back(entryName(entry));
        return true;
    });
    if (!ok) {
        images.clear();
        return false;
    }
    std::sort(images.begin(), images.end());
    return true;
}

bool readEntry(const Source& source, const std::string& wanted, std::vector<uint8_t>& bytes,
               std::string& why) {
    bytes.clear();
    why.clear();
    bool found = false;
    bool ok = walkArchive(source, why, [&](archive* a, archive_entry* entry) {
        if (wanted != entryName(entry) || archive_entry_filetype(entry) != AE_IFREG) return true;
        found = true;
        if (archive_entry_is_encrypted(entry)) {
            why = archive_text::kEncrypted;
            return false;
        }
        if (archive_entry_size_is_set(entry) &&
            static_cast<uint64_t>(archive_entry_size(entry)) > kMaxArchiveEntryBytes) {
            why = archive_text::kTooLarge;
            return false;
        }
        // The header's size may be false: read in blocks and stop one byte past the limit.
        uint8_t block[64 * 1024];
        for (;;) {
            const la_ssize_t got = archive_read_data(a, block, sizeof block);
            if (got == 0) break;
            if (got < 0) {
                why = archive_read_has_encrypted_entries(a) > 0 ? archive_text::kEncrypted
                                                                : archive_text::kDamaged;
                return false;
            }
            if (bytes.size() + static_cast<size_t>(got) > kMaxArchiveEntryBytes) {
                why = archive_text::kTooLarge;
                return false;
            }
            bytes.insert(bytes.end(), block, block + got);
        }
        why.clear();
        return false;
    });
    if (ok && !found) {
        why = archive_text::kNoSuchEntry;
        ok = false;
    }
    if (!why.empty()) ok = false;
    if (!ok) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return ok;
}

} // namespace

bool isArchiveFileName(const std::string& name) {
    return endsWithNoCase(name, ".zip") || endsWithNoCase(name, ".7z");
}

bool splitArchivePath(const std::string& path, std::string& archive, std::string& entry) {
    for (size_t hash = path.find('#'); hash != std::string::npos; hash = path.find('#', hash + 1)) {
        if (hash + 1 >= path.size()) break;
        const std::string left = path.substr(0, hash);
        if (!isArchiveFileName(left) || left.size() > kMaxPathBytes) continue;
        struct stat st {};
        if (stat(left.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        archive = left;
        entry = path.substr(hash + 1);
        return true;
    }
    return false;
}

std::string archiveEntryPath(const std::string& archive, const std::string& entry) {
    return archive + '#' + entry;
}

bool isSafeArchiveEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

bool listArchiveImages(const std::string& archive, std::vector<std::string>& images, std::string& why) {
    return listImages(Source{&archive}, images, why);
}

bool readArchiveEntry(const std::string& archive, const std::string& entry, std::vector<uint8_t>& bytes,
                      std::string& why) {
    return readEntry(Source{&archive}, entry, bytes, why);
}

bool listArchiveImagesInMemory(const uint8_t* data, size_t size, std::vector<std::string>& images,
                               std::string& why) {
    return listImages(Source{nullptr, data, size}, images, why);
}

bool readArchiveEntryInMemory(const uint8_t* data, size_t size, const std::string& entry,
                              std::vector<uint8_t>& bytes, std::string& why) {
    return readEntry(Source{nullptr, data, size}, entry, bytes, why);
}

} // namespace kaplor
