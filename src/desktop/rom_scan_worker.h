// The browser's scan and fill on a thread of their own: the thread walks the ROM folders for
// image names, then reads each image (file, CRC, database lookup) into a list entry of its own
// table. The window's thread takes what has come in small portions (take) and adds the rows and
// their texts, so a library of many thousands of files never holds the window up.
//
// Filling an entry parses the image in the machine's image record, which the preview and the
// game use too: the window pauses the fill (pause waits until no entry is being read) before it
// starts a game, and starts the preview only once the thread has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/rom_database.h"

namespace kaplor {

class RomScanWorker {
public:
    struct Filled {
        int index = -1;  // the entry's index, the same in the window's table (added in order)
        ROMDATABASE entry;
    };
    // What the thread has gathered since the last take.
    struct Portion {
        std::vector<std::string> found;  // image paths in scan order
        std::vector<Filled> filled;
        std::string folder;  // the folder being scanned, or of the image being read
        int total = 0;       // images found so far
        bool scanDone = false;
        bool fillDone = false;  // the thread has ended (every entry filled, or cancelled)
    };

    RomScanWorker() = default;
    ~RomScanWorker();
    RomScanWorker(const RomScanWorker&) = delete;
    RomScanWorker& operator=(const RomScanWorker&) = delete;

    // Starts a scan of the folders (in order) and the fill of what it finds.
    void start(std::vector<std::string> folders);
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
    void body(std::vector<std::string> folders);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> cancel_{false};
    bool paused_ = false;
    size_t holdAt_ = SIZE_MAX;
    bool reading_ = false;
    Portion pending_;
    size_t foundTaken_ = 0;   // of pending_.found, already handed out
    size_t filledTaken_ = 0;  // of pending_.filled
};

}  // namespace kaplor
