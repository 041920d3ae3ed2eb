#include "support/test_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace kaplor::test {

bool writeTestArchive(const std::string& path, ArchiveKind kind, const std::vector<TestEntry>& entries,
                      const std::string& passphrase, bool utf8Names) {
    // The writers convert names through the locale, so this thread writes in the chosen one.
    static const locale_t c = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    struct Restore {
        locale_t previous;
        ~Restore() {
            if (previous) uselocale(previous);
        }
    } restore{utf8Names ? (utf8 ? uselocale(utf8) : nullptr) : uselocale(c)};
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
    if (!a) return false;
    if ((kind == ArchiveKind::zip ? archive_write_set_format_zip(a.get())
                                  : archive_write_set_format_7zip(a.get())) != ARCHIVE_OK)
        return false;
    if (!passphrase.empty() && (archive_write_set_options(a.get(), "zip:encryption=zipcrypt") != ARCHIVE_OK ||
                                archive_write_set_passphrase(a.get(), passphrase.c_str()) != ARCHIVE_OK))
        return false;
    if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK) return false;
    for (const TestEntry& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        archive_entry_set_filetype(entry.get(), e.folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry.get(), e.folder ? 0755 : 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.bytes.size()));
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) return false;
        if (!e.bytes.empty() && archive_write_data(a.get(), e.bytes.data(), e.bytes.size()) !=
                                    static_cast<la_ssize_t>(e.bytes.size()))
            return false;
    }
    return archive_write_close(a.get()) == ARCHIVE_OK;
}

int patchZipSizes(const std::string& path, uint32_t size) {
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto put32 = [&](size_t at) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    };
    int patched = 0;
    for (size_t i = 0; i + 46 <= bytes.size(); ++i) {
        if (bytes[i] != 'P' || bytes[i + 1] != 'K') continue;
        if (bytes[i + 2] == 3 && bytes[i + 3] == 4) {
            put32(i + 22); // local header: uncompressed size
            ++patched;
        } else if (bytes[i + 2] == 1 && bytes[i + 3] == 2) {
            put32(i + 24); // central directory: uncompressed size
            ++patched;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return patched;
}

} // namespace kaplor::test
