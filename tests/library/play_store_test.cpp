#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "library/library_files.h"
#include "library/play_store.h"
#include "library/rom_list.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

const GameKey kMario{0x3337EC46u, 40960};
const GameKey kZelda{0xA12D74C1u, 131072};

// The files of a folder whose name starts with `prefix`.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string integrityOf(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return result;
}

} // namespace

TEST(PlayStore, FavouritesPlayTimeAndRecentGamesComeBackAfterReopening) {
    const std::string dir = scratchFolder("play_store_round_trip");
    {
        PlayStore store;
        ASSERT_TRUE(store.open(dir + "play.db"));
        EXPECT_EQ(store.problem(), "");
        EXPECT_TRUE(store.setFavourite(kMario, true));
        EXPECT_TRUE(store.setFavourite(kZelda, true));
        EXPECT_TRUE(store.setFavourite(kZelda, false));
        EXPECT_TRUE(store.notePlayed(kZelda, dir + "zelda.nes", 1000));
        EXPECT_TRUE(store.notePlayed(kMario, dir + "mario.nes", 1000)); // same second: order still kept
        EXPECT_TRUE(store.addPlayTime(kMario, 90));
        EXPECT_TRUE(store.addPlayTime(kMario, 45));
        EXPECT_FALSE(store.addPlayTime(kZelda, 0));
    }
    PlayStore store;
    ASSERT_TRUE(store.open(dir + "play.db"));
    const auto mario = store.record(kMario);
    ASSERT_TRUE(mario);
    EXPECT_TRUE(mario->favourite);
    EXPECT_EQ(mario->playSeconds, 135);
    EXPECT_EQ(mario->lastPlayed, 1000);
    EXPECT_EQ(mario->lastPath, dir + "mario.nes");
    const auto favourites = store.favourites();
    ASSERT_EQ(favourites.size(), 1u);
    EXPECT_EQ(favourites[0].key, kMario);
    const auto recent = store.recentlyPlayed();
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].key, kMario);
    EXPECT_EQ(recent[1].key, kZelda);
    EXPECT_FALSE(store.record(GameKey{kMario.crc, kMario.size + 1})); // the size is part of the key
}

TEST(PlayStore, TheRecentListKeepsTheLastTwentyNewestFirstAndPlayingAgainMovesAGameUp) {
    const std::string dir = scratchFolder("play_store_recent");
    PlayStore store;
    ASSERT_TRUE(store.open(dir + "play.db"));
    for (uint32_t i = 1; i <= 25; ++i)
        store.notePlayed(GameKey{i, 40960}, "game" + std::to_string(i), 5000 + i);
    store.notePlayed(GameKey{3, 40960}, "game3", 6000);
    const auto recent = store.recentlyPlayed(20);
    ASSERT_EQ(recent.size(), 20u);
    EXPECT_EQ(recent[0].key.crc, 3u);
    EXPECT_EQ(recent[1].key.crc, 25u);
    EXPECT_EQ(recent[19].key.crc, 7u);
}

TEST(PlayStore, AGameKeepsItsRecordWhenItsFileIsRenamedOrMoved) {
    const std::string dir = scratchFolder("play_store_rename");
    std::filesystem::create_directories(dir + "moved");
    const auto image = buildImage({.mapper = 1, .prg16 = 8, .chr8 = 2});
    writeFile(dir + "Game (J).nes", std::string(image.begin(), image.end()));
    std::vector<ROMDATABASE> table;
    FillRomListEntry(table, AddRomListEntry(table, dir + "Game (J).nes"));
    const GameKey before = gameKeyOf(table[0]);
    EXPECT_NE(before.crc, 0u);
    EXPECT_EQ(before.size, 8 * 16384 + 2 * 8192);

    PlayStore store;
    ASSERT_TRUE(store.open(dir + "play.db"));
    store.setFavourite(before, true);
    store.addPlayTime(before, 600);

    std::filesystem::rename(dir + "Game (J).nes", dir + "moved/renamed.nes");
    table.clear();
    FillRomListEntry(table, AddRomListEntry(table, dir + "moved/renamed.nes"));
    const GameKey after = gameKeyOf(table[0]);
    EXPECT_EQ(after, before);
    const auto r = store.record(after);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->favourite);
    EXPECT_EQ(r->playSeconds, 600);

    // Another game of the same size is another record.
    auto other = image;
    other[16 + 100] ^= 0xFF;
    writeFile(dir + "other.nes", std::string(other.begin(), other.end()));
    FillRomListEntry(table, AddRomListEntry(table, dir + "other.nes"));
    EXPECT_NE(gameKeyOf(table[1]), before);
    EXPECT_FALSE(store.record(gameKeyOf(table[1])));
}

TEST(PlayStore, ADamagedOrNewerFileIsSetAsideWithItsContentAndANewOneStarted) {
    struct Case {
        const char* name;
        const char* asidePrefix;
        std::function<void(const std::string& path)> spoil;
    } cases[] = {
        {"not_a_database", "play.db.damaged-",
         [](const std::string& path) { writeFile(path, std::string(4096, 'x')); }},
        {"pages_overwritten", "play.db.damaged-",
         [](const std::string& path) {
             // A store with enough rows for several pages, then its table pages scribbled over.
             {
                 PlayStore store;
                 ASSERT_TRUE(store.open(path));
                 for (uint32_t i = 1; i <= 400; ++i)
                     store.notePlayed(GameKey{i, 1}, std::string(100, 'p'), i);
             }
             std::string bytes = readFile(path);
             ASSERT_GT(bytes.size(), 4u * 4096);
             for (size_t i = 4096 + 8; i < bytes.size(); i += 7)
                 bytes[i] = static_cast<char>(i * 31);
             writeFile(path, bytes);
         }},
        {"newer_schema", "play.db.newer-",
         [](const std::string& path) {
             {
                 PlayStore store;
                 ASSERT_TRUE(store.open(path));
                 store.setFavourite(kMario, true);
             }
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(db);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchFolder(std::string("play_store_aside_") + c.name);
        const std::string path = dir + "play.db";
        c.spoil(path);
        // Whatever was in the file is kept byte for byte beside it.
        const std::string spoiled = readFile(path);

        PlayStore store;
        EXPECT_TRUE(store.open(path));
        EXPECT_NE(store.problem(), "");
        EXPECT_NE(store.problem().find(store.setAsidePath()), std::string::npos) << store.problem();
        const auto aside = filesStartingWith(dir, c.asidePrefix);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(dir + aside[0], store.setAsidePath());
        EXPECT_EQ(readFile(dir + aside[0]), spoiled);
        // The new store starts empty and works.
        EXPECT_TRUE(store.all().empty());
        EXPECT_TRUE(store.setFavourite(kZelda, true));
        EXPECT_TRUE(store.record(kZelda)->favourite);
    }
}

TEST(PlayStore, AWriterKilledInTheMiddleOfItsWritesLeavesAWholeFile) {
    const std::string dir = scratchFolder("play_store_crash");
    const std::string path = dir + "play.db";
    {
        PlayStore store;
        ASSERT_TRUE(store.open(path));
        store.setFavourite(kMario, true);
    }
    for (int round = 0; round < 3; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child writes as fast as it can: play time, recent games and favourites.
            close(ready[0]);
            PlayStore store;
            if (!store.open(path)) _exit(1);
            for (uint64_t i = 0;; ++i) {
                store.addPlayTime(kMario, 1);
                store.notePlayed(GameKey{static_cast<uint32_t>(i % 500), 1}, std::string(200, 'q'),
                                 static_cast<int64_t>(i));
                store.setFavourite(GameKey{static_cast<uint32_t>(i % 300), 2}, i % 2 == 0);
                if (i == 20) {
                    const char go = 1;
                    if (write(ready[1], &go, 1) != 1) _exit(1);
                }
            }
        }
        close(ready[1]);
        char go = 0;
        ASSERT_EQ(read(ready[0], &go, 1), 1) << "the writer did not start";
        close(ready[0]);
        usleep(20000 + round * 15000);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        PlayStore store;
        ASSERT_TRUE(store.open(path));
        EXPECT_EQ(store.problem(), "") << "round " << round;
        EXPECT_TRUE(store.setAsidePath().empty());
        const auto mario = store.record(kMario);
        ASSERT_TRUE(mario);
        EXPECT_TRUE(mario->favourite);
        EXPECT_GE(mario->playSeconds, 21);
        store.close();
        EXPECT_EQ(integrityOf(path), "ok");
    }
}

TEST(PlayClock, CountsOnlyTheTimeTheGameRanAtBothEndsAndKeepsTheFraction) {
    using namespace std::chrono;
    PlayClock clock;
    const auto t0 = PlayClock::Clock::time_point{} + hours(1);
    clock.check(true, t0);
    clock.check(true, t0 + milliseconds(1500));
    clock.check(false, t0 + milliseconds(2500)); // paused: the second before it does not count
    clock.check(false, t0 + seconds(60));
    clock.check(true, t0 + seconds(70)); // resumed: counts from here
    clock.check(true, t0 + milliseconds(71700));
    EXPECT_EQ(clock.pendingSeconds(), 3); // 1.5 + 1.7
    EXPECT_EQ(clock.takeSeconds(), 3);
    EXPECT_EQ(clock.takeSeconds(), 0);
    clock.check(true, t0 + milliseconds(72500)); // the 0.2 s kept, plus 0.8 s
    EXPECT_EQ(clock.takeSeconds(), 1);
}

TEST(PlayClock, PlayTimesReadAsHoursAndMinutes) {
    EXPECT_EQ(playTimeText(0), "0分");
    EXPECT_EQ(playTimeText(59), "0分");
    EXPECT_EQ(playTimeText(12 * 60 + 30), "12分");
    EXPECT_EQ(playTimeText(3600 + 5 * 60), "1時間05分");
    EXPECT_EQ(playTimeText(101 * 3600), "101時間00分");
}
