// The browser's own record of the user's games: favourites, when each was last played and for
// how long in all. Games are known by their image's CRC-32 and size, not by their path, so a
// moved or renamed file keeps its record.
//
// The record is an SQLite file in the program folder, written in WAL mode by one writer (the
// window that owns the store), every change in a transaction of its own: a crash loses at most
// the play time not yet handed over (the game window hands it over every minute) and leaves the
// file whole. A file SQLite cannot read, that fails its check, or that a newer program wrote
// (a higher user_version) is renamed aside and a new one started; open() says so.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace kaplor {

struct ROMDATABASE;
struct RomImage;

struct GameKey {
    uint32_t crc = 0;
    int64_t size = 0; // bytes of the image after its header (disk images: sides x 65500)
    bool operator==(const GameKey&) const = default;
    auto operator<=>(const GameKey&) const = default;
};

// The key of a filled list entry or of a loaded image; size 0 for what is neither a cartridge
// nor a disk image.
GameKey gameKeyOf(const ROMDATABASE& entry);
GameKey gameKeyOf(const RomImage& image);

struct PlayRecord {
    GameKey key;
    bool favourite = false;
    int64_t playSeconds = 0;
    int64_t lastPlayed = 0; // seconds since 1970, 0 never
    std::string lastPath;   // the file it was last started from
};

class PlayStore {
  public:
    static constexpr int kSchemaVersion = 1;

    PlayStore() = default;
    ~PlayStore();
    PlayStore(const PlayStore&) = delete;
    PlayStore& operator=(const PlayStore&) = delete;

    // Opens or creates the file. A damaged file or one of a newer schema is renamed to
    // "PATH.damaged-YYYYMMDD-HHMMSS" or "PATH.newer-..." (its -wal beside it) and a new one is
    // created; problem() then holds the sentence to show. False when no store could be opened
    // at all (the store then keeps nothing and every call does nothing).
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    // Why the last open set a file aside or failed; "" when it did neither.
    const std::string& problem() const { return problem_; }
    // Where the set-aside file went; "" when none was.
    const std::string& setAsidePath() const { return setAside_; }

    bool setFavourite(const GameKey& key, bool on);
    // A game started from `path` at `when` (seconds since 1970): it becomes the most recent.
    bool notePlayed(const GameKey& key, const std::string& path, int64_t when);
    // Adds whole seconds of play to the game's total.
    bool addPlayTime(const GameKey& key, int64_t seconds);

    std::optional<PlayRecord> record(const GameKey& key) const;
    std::vector<PlayRecord> favourites() const;
    // The games played last, newest first, at most `limit`.
    std::vector<PlayRecord> recentlyPlayed(int limit = 20) const;
    std::vector<PlayRecord> all() const;

  private:
    bool openFile(const std::string& path, std::string& why);
    bool exec(const char* sql);
    std::vector<PlayRecord> query(const char* sql, int limit = -1) const;

    sqlite3* db_ = nullptr;
    std::string problem_;
    std::string setAside_;
};

// Counts the time a game window runs unpaused. The window checks it now and then (every second)
// with whether the game runs; the time between two checks counts when the game ran at both.
class PlayClock {
  public:
    using Clock = std::chrono::steady_clock;
    void check(bool running, Clock::time_point now);
    // The whole seconds counted and not yet taken; the fraction stays for later.
    int64_t takeSeconds();
    int64_t pendingSeconds() const;

  private:
    bool running_ = false;
    Clock::time_point last_{};
    Clock::duration counted_{};
};

// "1時間05分", "12分", "0分": a play time as the browser shows it.
std::string playTimeText(int64_t seconds);

} // namespace kaplor
