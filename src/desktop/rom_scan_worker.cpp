#include "desktop/rom_scan_worker.h"

#include <QCollator>
#include <QFile>

#include <algorithm>
#include <numeric>

#include "library/rom_list.h"

namespace kaplor {

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Drops the first `taken` elements once they are many, so the queue does not keep what the
// window has long had.
template <typename T> void compact(std::vector<T>& v, size_t& taken) {
    if (taken == 0 || (taken < 4096 && taken < v.size())) return;
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(taken));
    taken = 0;
}

} // namespace

RomScanWorker::~RomScanWorker() {
    stop();
}

void RomScanWorker::start(std::vector<std::string> folders, FillCache* cache, std::string cacheFile,
                          const QLocale& collation) {
    stop();
    cancel_ = false;
    reading_ = false;
    pending_ = Portion();
    foundTaken_ = filledTaken_ = 0;
    thread_ = std::thread([this, f = std::move(folders), cache, file = std::move(cacheFile),
                           collation]() mutable { body(std::move(f), cache, file, collation); });
}

void RomScanWorker::stop() {
    if (!thread_.joinable()) return;
    cancel_ = true;
    changed_.notify_all();
    thread_.join();
}

void RomScanWorker::pause() {
    std::unique_lock lock(mutex_);
    paused_ = true;
    changed_.wait(lock, [this] { return !reading_; });
}

void RomScanWorker::resume() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
        holdAt_ = SIZE_MAX;
    }
    changed_.notify_all();
}

void RomScanWorker::holdAfter(size_t entries) {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
        holdAt_ = entries;
    }
    changed_.notify_all();
}

RomScanWorker::Portion RomScanWorker::take(size_t maxFound, size_t maxFilled) {
    std::lock_guard lock(mutex_);
    Portion out;
    const size_t found = std::min(maxFound, pending_.found.size() - foundTaken_);
    out.found.assign(
        std::make_move_iterator(pending_.found.begin() + static_cast<std::ptrdiff_t>(foundTaken_)),
        std::make_move_iterator(pending_.found.begin() + static_cast<std::ptrdiff_t>(foundTaken_ + found)));
    foundTaken_ += found;
    const size_t filled = std::min(maxFilled, pending_.filled.size() - filledTaken_);
    out.filled.assign(
        std::make_move_iterator(pending_.filled.begin() + static_cast<std::ptrdiff_t>(filledTaken_)),
        std::make_move_iterator(pending_.filled.begin() +
                                static_cast<std::ptrdiff_t>(filledTaken_ + filled)));
    filledTaken_ += filled;
    compact(pending_.found, foundTaken_);
    compact(pending_.filled, filledTaken_);
    out.folder = pending_.folder;
    if (pending_.scanDone && foundTaken_ == pending_.found.size())
        out.nameOrder = std::move(pending_.nameOrder);
    out.refused = std::move(pending_.refused);
    pending_.refused.clear();
    out.total = pending_.total;
    // Done only once everything before it has been taken.
    out.scanDone = pending_.scanDone && foundTaken_ == pending_.found.size();
    out.fillDone = pending_.fillDone && out.scanDone && filledTaken_ == pending_.filled.size();
    return out;
}

void RomScanWorker::body(std::vector<std::string> folders, FillCache* cache, const std::string& cacheFile,
                         QLocale collation) {
    std::vector<ROMDATABASE> table;
    ScanHooks hooks;
    hooks.cache = cache;
    hooks.cancel = &cancel_;
    hooks.onFolder = [this](const std::string& folder) {
        std::lock_guard lock(mutex_);
        pending_.folder = folder;
    };
    hooks.onRefused = [this](const std::string& archive, const std::string& why) {
        std::lock_guard lock(mutex_);
        pending_.refused.push_back(archive + ": " + why);
    };
    for (const std::string& folder : folders) {
        if (cancel_) break;
        ScanRomFolder(
            table, folder,
            [&](const std::string&, int index) {
                if (cancel_) return;
                std::lock_guard lock(mutex_);
                pending_.found.push_back(table[static_cast<size_t>(index)].FileName);
                ++pending_.total;
            },
            hooks);
    }
    {
        std::lock_guard lock(mutex_);
        // A cancelled walk may have added entries the window never heard of: they are dropped.
        table.resize(static_cast<size_t>(pending_.total));
    }
    // The list is sorted by file name once the names are in; the order is worked out here, with
    // the collation the list uses, so that the window only moves its rows.
    std::vector<int> order(table.size());
    if (!cancel_) {
        QCollator collator(collation);
        collator.setCaseSensitivity(Qt::CaseSensitive);
        collator.setNumericMode(false);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(table.size());
        for (const ROMDATABASE& e : table) {
            const std::string name = romFileNameOf(e.FileName);
            keys.push_back(collator.sortKey(
                QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())))));
        }
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            const int c = keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]);
            return c != 0 ? c < 0 : a < b;
        });
    }
    {
        std::lock_guard lock(mutex_);
        if (!cancel_) pending_.nameOrder = std::move(order);
        pending_.scanDone = true;
    }
    for (size_t i = 0; i < table.size(); ++i) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this, i] { return (!paused_ && i < holdAt_) || cancel_; });
            if (cancel_) break;
            reading_ = true;
            pending_.folder = folderOf(table[i].FileName);
        }
        FillRomListEntry(table, static_cast<int>(i), cache);
        {
            std::lock_guard lock(mutex_);
            reading_ = false;
            pending_.filled.push_back({static_cast<int>(i), std::move(table[i])});
        }
        changed_.notify_all();
    }
    // A whole fill is what the next scan may trust; a cancelled one is not kept.
    if (cache && !cancel_ && !cacheFile.empty()) cache->save(cacheFile);
    {
        std::lock_guard lock(mutex_);
        pending_.fillDone = true;
    }
    changed_.notify_all();
}

} // namespace kaplor
