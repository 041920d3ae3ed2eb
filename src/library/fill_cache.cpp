// The fill cache file: "KPFILL" and a version, the image records, the archive records, and the
// CRC-32 of everything before it; numbers little-endian, texts as a 16-bit length and the bytes.
#include "library/fill_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/rom_image.h"
#include "library/archive_image.h"
#include "persist/file_io.h"

namespace kaplor {

namespace {

constexpr char kMagic[6] = {'K', 'P', 'F', 'I', 'L', 'L'};
constexpr uint16_t kVersion = 1;
// Far above any library; a count beyond it means a damaged file.
constexpr uint32_t kMaxRecords = 4u << 20;
constexpr size_t kMaxCacheBytes = 512u << 20;

class Writer {
  public:
    std::vector<uint8_t> bytes;
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void i64(int64_t v) { put(static_cast<uint64_t>(v), 8); }
    void text(const std::string& s) {
        u16(static_cast<uint16_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }

  private:
    void put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool u16(uint16_t& v) { return get(v); }
    bool u32(uint32_t& v) { return get(v); }
    bool i32(int32_t& v) {
        uint32_t u;
        if (!get(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool i64(int64_t& v) {
        uint64_t u;
        if (!get(u)) return false;
        v = static_cast<int64_t>(u);
        return true;
    }
    bool text(std::string& s) {
        uint16_t n;
        if (!u16(n) || static_cast<size_t>(end_ - p_) < n) return false;
        s.assign(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return true;
    }
    bool atEnd() const { return p_ == end_; }

  private:
    template <class T> bool get(T& v) {
        if (static_cast<size_t>(end_ - p_) < sizeof(T)) return false;
        uint64_t x = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            x |= static_cast<uint64_t>(p_[i]) << (8 * i);
        v = static_cast<T>(x);
        p_ += sizeof(T);
        return true;
    }
    const uint8_t* p_;
    const uint8_t* end_;
};

} // namespace

bool fileStampOf(const std::string& path, FileStamp& stamp) {
    std::string archive, entry;
    const std::string& file = splitArchivePath(path, archive, entry) ? archive : path;
    struct stat st {};
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp.size = static_cast<int64_t>(st.st_size);
    stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool FillCache::findImage(const std::string& path, const FileStamp& stamp, ImageFacts& facts) {
    std::lock_guard lock(mutex_);
    const auto it = images_.find(path);
    if (it == images_.end() || !(it->second.stamp == stamp)) return false;
    it->second.used = true;
    facts = it->second.facts;
    return true;
}

void FillCache::putImage(const std::string& path, const FileStamp& stamp, const ImageFacts& facts) {
    std::lock_guard lock(mutex_);
    images_[path] = Image{stamp, facts, true};
}

bool FillCache::findArchive(const std::string& archive, const FileStamp& stamp,
                            std::vector<std::string>& images) {
    std::lock_guard lock(mutex_);
    const auto it = archives_.find(archive);
    if (it == archives_.end() || !(it->second.stamp == stamp)) return false;
    it->second.used = true;
    images = it->second.images;
    return true;
}

void FillCache::putArchive(const std::string& archive, const FileStamp& stamp,
                           const std::vector<std::string>& images) {
    std::lock_guard lock(mutex_);
    archives_[archive] = Archive{stamp, images, true};
}

size_t FillCache::imagesRead() const {
    std::lock_guard lock(mutex_);
    return imagesRead_;
}

size_t FillCache::archivesListed() const {
    std::lock_guard lock(mutex_);
    return archivesListed_;
}

void FillCache::countImageRead() {
    std::lock_guard lock(mutex_);
    ++imagesRead_;
}

void FillCache::countArchiveListed() {
    std::lock_guard lock(mutex_);
    ++archivesListed_;
}

size_t FillCache::imageCount() const {
    std::lock_guard lock(mutex_);
    return images_.size();
}

bool FillCache::load(const std::string& file, std::string* why) {
    std::lock_guard lock(mutex_);
    images_.clear();
    archives_.clear();
    imagesRead_ = archivesListed_ = 0;
    auto fail = [&](const char* reason) {
        images_.clear();
        archives_.clear();
        if (why) *why = reason;
        return false;
    };
    struct stat st {};
    if (stat(file.c_str(), &st) != 0 && errno == ENOENT) {
        if (why) why->clear();
        return true;
    }
    std::vector<uint8_t> bytes;
    bool truncated = false;
    if (!readFileLimited(file, kMaxCacheBytes, bytes, &truncated) || truncated) return fail("cannot be read");
    if (bytes.size() < sizeof kMagic + 2 + 4 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return fail("not a fill cache");
    const size_t body = bytes.size() - 4;
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= static_cast<uint32_t>(bytes[body + static_cast<size_t>(i)]) << (8 * i);
    if (crc32Of(bytes.data(), body) != stored) return fail("damaged (checksum mismatch)");
    Reader r(bytes.data() + sizeof kMagic, body - sizeof kMagic);
    uint16_t version = 0;
    r.u16(version);
    if (version != kVersion) return fail("written by another version");
    uint32_t count = 0;
    if (!r.u32(count) || count > kMaxRecords) return fail("damaged");
    for (uint32_t i = 0; i < count; ++i) {
        std::string path;
        Image image;
        ImageFacts& f = image.facts;
        if (!r.text(path) || !r.i64(image.stamp.size) || !r.i64(image.stamp.mtimeNs) || !r.u32(f.crc) ||
            !r.i32(f.kind) || !r.i32(f.mapper) || !r.i32(f.mirror) || !r.i32(f.prgCount) ||
            !r.i32(f.chrCount) || !r.i32(f.battery) || !r.i32(f.trainer) || !r.i32(f.fourScreen))
            return fail("damaged");
        images_[path] = image;
    }
    if (!r.u32(count) || count > kMaxRecords) return fail("damaged");
    for (uint32_t i = 0; i < count; ++i) {
        std::string path;
        Archive archive;
        uint32_t names = 0;
        if (!r.text(path) || !r.i64(archive.stamp.size) || !r.i64(archive.stamp.mtimeNs) || !r.u32(names) ||
            names > kMaxArchiveEntries)
            return fail("damaged");
        archive.images.resize(names);
        for (std::string& name : archive.images)
            if (!r.text(name)) return fail("damaged");
        archives_[path] = std::move(archive);
    }
    if (!r.atEnd()) return fail("damaged");
    if (why) why->clear();
    return true;
}

bool FillCache::save(const std::string& file, std::string* why) const {
    Writer w;
    {
        std::lock_guard lock(mutex_);
        w.bytes.insert(w.bytes.end(), kMagic, kMagic + sizeof kMagic);
        w.u16(kVersion);
        // Paths longer than a text field can say are not kept (they are read again).
        auto keeps = [](const std::string& path, bool used) { return used && path.size() <= 0xFFFF; };
        uint32_t count = 0;
        for (const auto& [path, image] : images_)
            count += keeps(path, image.used);
        w.u32(count);
        for (const auto& [path, image] : images_) {
            if (!keeps(path, image.used)) continue;
            const ImageFacts& f = image.facts;
            w.text(path);
            w.i64(image.stamp.size);
            w.i64(image.stamp.mtimeNs);
            w.u32(f.crc);
            for (int32_t v :
                 {f.kind, f.mapper, f.mirror, f.prgCount, f.chrCount, f.battery, f.trainer, f.fourScreen})
                w.u32(static_cast<uint32_t>(v));
        }
        count = 0;
        auto keepsArchive = [&keeps](const std::string& path, const Archive& archive) {
            return keeps(path, archive.used) &&
                   std::all_of(archive.images.begin(), archive.images.end(),
                               [](const std::string& name) { return name.size() <= 0xFFFF; });
        };
        for (const auto& [path, archive] : archives_)
            count += keepsArchive(path, archive);
        w.u32(count);
        for (const auto& [path, archive] : archives_) {
            if (!keepsArchive(path, archive)) continue;
            w.text(path);
            w.i64(archive.stamp.size);
            w.i64(archive.stamp.mtimeNs);
            w.u32(static_cast<uint32_t>(archive.images.size()));
            for (const std::string& name : archive.images)
                w.text(name);
        }
    }
    w.u32(crc32Of(w.bytes.data(), w.bytes.size()));
    return writeFileAtomic(file, w.bytes.data(), w.bytes.size(), WriteTarget::regularOnly, why);
}

} // namespace kaplor
