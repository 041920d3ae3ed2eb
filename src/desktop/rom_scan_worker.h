// The browser's scan and fill on a thread of their own: the thread walks the ROM folders for
// image names, then reads each image (file, CRC, database lookup) into a list entry of its own
// table. The window's thread takes what has come in small portions (take) and adds the rows and
// their texts, so a library of many thousands of files never holds the window up.
//
// With a fill cache, images whose size and modification time are cached are not read again, and
// the thread saves the cache when it has filled every entry. The window still holds the fill
// (pause waits until no entry is being read) while a game runs, so that the game has the disk
// and the processor to itself, and while the ROM database is replaced.
#pragma once

#include <QLocale>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/fill_cache.h"
#include "library/rom_database.h"

namespace kaplor {

class RomScanWorker {
  public:
    struct Filled {
        int index = -1; // the entry's index, the same in the window's table (added in order)
        ROMDATABASE entry;
    };
    // What the thread has gathered since the last take.
    struct Portion {
        std::vector<std::string> found; // image paths in scan order
        std::vector<Filled> filled;
        std::string folder; // the folder being scanned, or of the image being read
        int total = 0;      // images found so far
        bool scanDone = false;
        bool fillDone = false; // the thread has ended (every entry filled, or cancelled)
        // Once the scan is done: the entries in the order of their file names as the list
        // shows and sorts them (the collation of the locale given to start).
        std::vector<int> nameOrder;
        // Archives the scan could not list: "path: why" (archive_image.h's sentences).
        std::vector<std::string> refused;
    };

    RomScanWorker() = default;
    ~RomScanWorker();
    RomScanWorker(const RomScanWorker&) = delete;
    RomScanWorker& operator=(const RomScanWorker&) = delete;

    // Starts a scan of the folders (in order) and the fill of what it finds. With a cache (it
    // must outlive the thread), the fill uses it and `cacheFile` is written when every entry is
    // filled.
    void start(std::vector<std::string> folders, FillCache* cache = nullptr, std::string cacheFile = {},
               const QLocale& collation = QLocale());
    // Asks the thread to end (after the entry it is reading) and waits for it.
    void stop();
    bool started() const { return thread_.joinable(); }
    // Holds the fill before its next entry and returns once no entry is being read; resume
    // lets it go on. The folder walk is not held (it reads names only). A hold made before
    // start holds the next scan's fill.
    void pause();
    void resume();
    // Lets the fill go on up to `entries` entries filled in all, then holds it as pause does.
    void holdAfter(size_t entries);
    // Moves out at most maxFound names and maxFilled entries of what has come in.
    Portion take(size_t maxFound, size_t maxFilled);

  private:
    void body(std::vector<std::string> folders, FillCache* cache, const std::string& cacheFile,
              QLocale collation);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> cancel_{false};
    bool paused_ = false;
    size_t holdAt_ = SIZE_MAX;
    bool reading_ = false;
    Portion pending_;
    size_t foundTaken_ = 0;  // of pending_.found, already handed out
    size_t filledTaken_ = 0; // of pending_.filled
};

} // namespace kaplor
