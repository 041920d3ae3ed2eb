// What filling the ROM list learnt from each image file, and which images each archive holds, kept
// between runs (a file of our own in the program folder) so that a rescan reads only the files
// whose size or modification time changed since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kaplor {

// A file's size and modification time (nanoseconds): a file that keeps both is taken as unchanged.
struct FileStamp {
    int64_t size = -1;
    int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of a file (of the archive, for "games.zip#name.nes"); false when it cannot be stat'ed.
bool fileStampOf(const std::string& path, FileStamp& stamp);

// What the image file says of itself: its header's values and the CRC after the header (the
// database key). Kind 0 (ImageKind none) for a file that is no image or cannot be read.
struct ImageFacts {
    uint32_t crc = 0;
    int32_t kind = 0;
    int32_t mapper = 0;
    int32_t mirror = 0;
    int32_t prgCount = 0;
    int32_t chrCount = 0;
    int32_t battery = 0;
    int32_t trainer = 0;
    int32_t fourScreen = 0;
    bool operator==(const ImageFacts&) const = default;
};

// The cache, shared by the thread that scans and fills and the one that saves it (every member
// takes a lock of its own). Paths are as in the list: plain files, or "games.zip#name.nes".
class FillCache {
  public:
    // The cached facts of `path` when its stamp is the cached one.
    bool findImage(const std::string& path, const FileStamp& stamp, ImageFacts& facts);
    void putImage(const std::string& path, const FileStamp& stamp, const ImageFacts& facts);
    // The cached image names of an archive when its stamp is the cached one.
    bool findArchive(const std::string& archive, const FileStamp& stamp, std::vector<std::string>& images);
    void putArchive(const std::string& archive, const FileStamp& stamp,
                    const std::vector<std::string>& images);

    // Counts of what the fill and the scan did since the cache was made or loaded: image files
    // read (not found in the cache) and archives listed.
    size_t imagesRead() const;
    size_t archivesListed() const;
    void countImageRead();
    void countArchiveListed();

    // Reads the cache file. A missing file is an empty cache (true). A damaged file, or one of
    // another version, is not used: false with the reason in *why, and the cache stays empty (it
    // is rebuilt by reading the files again).
    bool load(const std::string& file, std::string* why = nullptr);
    // Writes the entries found or put since the cache was made or loaded (so files that left the
    // library leave the cache), replacing the file atomically. False with the reason in *why.
    bool save(const std::string& file, std::string* why = nullptr) const;

    size_t imageCount() const;

  private:
    struct Image {
        FileStamp stamp;
        ImageFacts facts;
        bool used = false;
    };
    struct Archive {
        FileStamp stamp;
        std::vector<std::string> images;
        bool used = false;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Image> images_;
    std::unordered_map<std::string, Archive> archives_;
    size_t imagesRead_ = 0;
    size_t archivesListed_ = 0;
};

} // namespace kaplor
