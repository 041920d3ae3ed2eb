#include "library/play_store.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/rom_image.h"
#include "library/rom_database.h"

namespace kaplor {

namespace {

constexpr int64_t kDiskSideBytes = 65500;

GameKey keyOf(uint32_t crc, int32_t kind, int32_t prg, int32_t chr) {
    GameKey key;
    key.crc = crc;
    if (kind == kImageCartridge)
        key.size = int64_t{prg} * 16384 + int64_t{chr} * 8192;
    else if (kind == kImageDisk)
        key.size = int64_t{prg} * kDiskSideBytes;
    return key;
}

const char* const kSchema = "CREATE TABLE IF NOT EXISTS games ("
                            " crc INTEGER NOT NULL, size INTEGER NOT NULL,"
                            " favourite INTEGER NOT NULL DEFAULT 0,"
                            " play_seconds INTEGER NOT NULL DEFAULT 0,"
                            " last_played INTEGER NOT NULL DEFAULT 0,"
                            " played_order INTEGER NOT NULL DEFAULT 0,"
                            " last_path BLOB NOT NULL DEFAULT x'',"
                            " PRIMARY KEY (crc, size));"
                            "CREATE INDEX IF NOT EXISTS games_played ON games (played_order);";

const char* const kColumns = "SELECT crc, size, favourite, play_seconds, last_played, last_path FROM games ";

// A statement that finalises itself.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    void bindKey(const GameKey& key) {
        sqlite3_bind_int64(stmt_, 1, key.crc);
        sqlite3_bind_int64(stmt_, 2, key.size);
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The record on the statement's current row (the columns of kColumns).
PlayRecord recordAt(sqlite3_stmt* s) {
    PlayRecord r;
    r.key.crc = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
    r.key.size = sqlite3_column_int64(s, 1);
    r.favourite = sqlite3_column_int(s, 2) != 0;
    r.playSeconds = sqlite3_column_int64(s, 3);
    r.lastPlayed = sqlite3_column_int64(s, 4);
    const auto* path = static_cast<const char*>(sqlite3_column_blob(s, 5));
    r.lastPath.assign(path ? path : "", static_cast<size_t>(sqlite3_column_bytes(s, 5)));
    return r;
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Moves the file and its write-ahead log aside under a name no other file has.
std::string moveAside(const std::string& path, const char* why) {
    namespace fs = std::filesystem;
    std::string target = path + "." + why + "-" + timeStamp();
    for (int n = 2; fs::exists(target); ++n)
        target = path + "." + why + "-" + timeStamp() + "-" + std::to_string(n);
    std::error_code ec;
    fs::rename(path, target, ec);
    if (ec) return {};
    if (fs::exists(path + "-wal")) fs::rename(path + "-wal", target + "-wal", ec);
    fs::remove(path + "-shm", ec); // an index of the log, rebuilt from it
    return target;
}

} // namespace

GameKey gameKeyOf(const ROMDATABASE& e) {
    return keyOf(e.Crc, e.RomType, e.PRGnum, e.CHRnum);
}
GameKey gameKeyOf(const RomImage& image) {
    return keyOf(image.crc, image.kind, image.prgCount, image.chrCount);
}

PlayStore::~PlayStore() {
    close();
}

void PlayStore::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool PlayStore::exec(const char* sql) {
    return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Opens `path` and makes sure it is a whole store of a schema this program knows. False with
// "damaged" or "newer" in `why` for a file to set aside, another text when nothing could open.
bool PlayStore::openFile(const std::string& path, std::string& why) {
    why.clear();
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        close();
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    // The first read of the file tells a file that is no database at all.
    int version = -1;
    {
        Statement s(db_, "PRAGMA user_version");
        if (s && sqlite3_step(s.get()) == SQLITE_ROW) version = sqlite3_column_int(s.get(), 0);
    }
    if (version < 0) {
        const int code = sqlite3_errcode(db_);
        why = code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? "damaged" : sqlite3_errmsg(db_);
        close();
        return false;
    }
    if (version > kSchemaVersion) {
        why = "newer";
        close();
        return false;
    }
    bool whole = false;
    {
        Statement s(db_, "PRAGMA quick_check");
        whole = s && sqlite3_step(s.get()) == SQLITE_ROW &&
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0))) == "ok";
    }
    if (!whole) {
        why = "damaged";
        close();
        return false;
    }
    // WAL: a reader never sees half a write, and a crash leaves the last committed state.
    // synchronous=FULL: a committed change is on the disk before the call returns.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL") || !exec(kSchema) ||
        (version == 0 && !exec("PRAGMA user_version=1"))) {
        const int code = sqlite3_errcode(db_);
        why = code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? "damaged" : sqlite3_errmsg(db_);
        close();
        return false;
    }
    return true;
}

bool PlayStore::open(const std::string& path) {
    close();
    problem_.clear();
    setAside_.clear();
    std::string why;
    if (openFile(path, why)) return true;
    if (why != "damaged" && why != "newer") {
        problem_ = path + ": the play record cannot be opened (" + why + ")";
        return false;
    }
    setAside_ = moveAside(path, why.c_str());
    if (setAside_.empty()) {
        problem_ = path + ": the play record is " + (why == "newer" ? "from a newer version" : "damaged") +
                   " and could not be moved aside; favourites and play time are not kept";
        return false;
    }
    problem_ = path +
               (why == "newer" ? ": the play record was written by a newer version"
                               : ": the play record is damaged") +
               "; it was kept as " + setAside_ + " and a new one started";
    std::string again;
    if (!openFile(path, again)) {
        problem_ += " (which could not be created: " + again + ")";
        return false;
    }
    return true;
}

bool PlayStore::setFavourite(const GameKey& key, bool on) {
    if (!db_) return false;
    Statement s(db_, "INSERT INTO games (crc, size, favourite) VALUES (?1, ?2, ?3)"
                     " ON CONFLICT (crc, size) DO UPDATE SET favourite = excluded.favourite");
    if (!s) return false;
    s.bindKey(key);
    sqlite3_bind_int(s.get(), 3, on ? 1 : 0);
    return sqlite3_step(s.get()) == SQLITE_DONE;
}

bool PlayStore::notePlayed(const GameKey& key, const std::string& path, int64_t when) {
    if (!db_) return false;
    Statement s(db_, "INSERT INTO games (crc, size, last_played, last_path, played_order)"
                     " VALUES (?1, ?2, ?3, ?4, (SELECT IFNULL(MAX(played_order), 0) + 1 FROM games))"
                     " ON CONFLICT (crc, size) DO UPDATE SET last_played = excluded.last_played,"
                     " last_path = excluded.last_path, played_order = excluded.played_order");
    if (!s) return false;
    s.bindKey(key);
    sqlite3_bind_int64(s.get(), 3, when);
    sqlite3_bind_blob(s.get(), 4, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    return sqlite3_step(s.get()) == SQLITE_DONE;
}

bool PlayStore::addPlayTime(const GameKey& key, int64_t seconds) {
    if (!db_ || seconds <= 0) return false;
    Statement s(db_,
                "INSERT INTO games (crc, size, play_seconds) VALUES (?1, ?2, ?3)"
                " ON CONFLICT (crc, size) DO UPDATE SET play_seconds = play_seconds + excluded.play_seconds");
    if (!s) return false;
    s.bindKey(key);
    sqlite3_bind_int64(s.get(), 3, seconds);
    return sqlite3_step(s.get()) == SQLITE_DONE;
}

std::vector<PlayRecord> PlayStore::query(const char* sql, int limit) const {
    std::vector<PlayRecord> out;
    if (!db_) return out;
    Statement s(db_, (std::string(kColumns) + sql).c_str());
    if (!s) return out;
    if (limit >= 0) sqlite3_bind_int(s.get(), 1, limit);
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        out.push_back(recordAt(s.get()));
    return out;
}

std::optional<PlayRecord> PlayStore::record(const GameKey& key) const {
    if (!db_) return std::nullopt;
    Statement s(db_, (std::string(kColumns) + "WHERE crc = ?1 AND size = ?2").c_str());
    if (!s) return std::nullopt;
    s.bindKey(key);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    return recordAt(s.get());
}

std::vector<PlayRecord> PlayStore::favourites() const {
    return query("WHERE favourite <> 0 ORDER BY crc, size");
}

std::vector<PlayRecord> PlayStore::recentlyPlayed(int limit) const {
    return query("WHERE played_order > 0 ORDER BY played_order DESC LIMIT ?1", limit);
}

std::vector<PlayRecord> PlayStore::all() const {
    return query("ORDER BY crc, size");
}

void PlayClock::check(bool running, Clock::time_point now) {
    if (running_ && running && now > last_) counted_ += now - last_;
    running_ = running;
    last_ = now;
}

int64_t PlayClock::pendingSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(counted_).count();
}

int64_t PlayClock::takeSeconds() {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(counted_);
    counted_ -= whole;
    return whole.count();
}

std::string playTimeText(int64_t seconds) {
    const int64_t minutes = seconds / 60;
    char text[48];
    if (minutes >= 60)
        std::snprintf(text, sizeof text, "%lld時間%02lld分", static_cast<long long>(minutes / 60),
                      static_cast<long long>(minutes % 60));
    else
        std::snprintf(text, sizeof text, "%lld分", static_cast<long long>(minutes));
    return text;
}

} // namespace kaplor
