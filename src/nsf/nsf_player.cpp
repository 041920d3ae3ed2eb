// The NSF player: loading, song starts, the sound thread and unloading.
//
// Two threads share the machine: the window's thread starts songs, the sound thread calls the play
// routine and renders. The player's lock is held for a whole song start and for every fill of the
// sound output (each chunk of it preceded by its play call), and `playing` is cleared first and
// set last inside a song start, so the play routine never runs on a half-built machine. Lock
// order: player lock, then the output stream's lock, then the sound lock.
#include "nsf/nsf_player.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "persist/image_file.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "nsf/nsf_machine.h"
#include "sound/sound.h"

namespace kaplor {

namespace {

std::mutex playerMutex;

// The sound thread and its stop event.
std::thread soundThread;
std::mutex stopMutex;
std::condition_variable stopEvent;
bool stopSignalled = false;

std::string headerText(const uint8_t* field) {
    const void* end = std::memchr(field, 0, 32);
    return std::string(reinterpret_cast<const char*>(field),
                       end ? static_cast<const uint8_t*>(end) - field : 32);
}

void playBeforeChunk() { nsfCallPlay(); }

void playLoop() {
    std::unique_lock<std::mutex> wait(stopMutex);
    while (!stopEvent.wait_for(wait, std::chrono::milliseconds(1), [] { return stopSignalled; })) {
        wait.unlock();
        {
            std::lock_guard<std::mutex> lock(playerMutex);
            if (nsfTuneRecord().playing.load() && soundStreamRunning()) soundStreamFill(playBeforeChunk);
        }
        wait.lock();
    }
}

void stopSoundThread() {
    if (!soundThread.joinable()) return;
    {
        std::lock_guard<std::mutex> g(stopMutex);
        stopSignalled = true;
    }
    stopEvent.notify_all();
    soundThread.join();
}

// Under the player lock.
void startSongLocked(int n) {
    NsfTune& t = nsfTuneRecord();
    t.currentSong = n;
    t.playing = 0;
    soundStreamPlay(false);
    soundStreamSilence();
    soundReset();
    nsfBuildAndInitSong(n);
    soundStreamPlay(true);
    t.playing = 1;
}

void unloadLocked() {
    NsfTune& t = nsfTuneRecord();
    t.playing = 0;
    t.currentSong = 0;
    if (!t.loaded) return;
    soundStreamPlay(false);
    nsfFreeMachine();
    freeImage();
    t.prg.clear();
    t.prg.shrink_to_fit();
    t.header = NsfHeader{};
    t.loaded = false;
}

bool openLocked(const std::string& path) {
    unloadLocked();
    // The player owns the machine's memory while a tune is loaded; blocks left by a game go first.
    if (mem.cpu) freeMachine();
    parseImage(path);
    if (rom.kind != kImageNsf) {
        freeImage();
        return false;
    }

    NsfTune& t = nsfTuneRecord();
    t.header = parseNsfHeader(rom.nsfHeader);
    rom.prgCount = static_cast<int32_t>(rom.imageSize);  // the data size, as the loader records it
    // The data sits at the offset of its load address within a page, so that the buffer's pages
    // line up with the CPU's 4 KB pages; what no bank byte can reach is left out.
    const size_t offset = t.header.loadAddress & (kNsfPageSize - 1);
    const size_t limit = static_cast<size_t>(kNsfMaxPages) * kNsfPageSize;
    const size_t used = std::min<size_t>(offset + rom.imageSize, limit);
    const size_t pages = (used + kNsfPageSize - 1) / kNsfPageSize;
    t.prg.assign(pages * kNsfPageSize, 0);
    if (used > offset) std::memcpy(t.prg.data() + offset, rom.image.data(), used - offset);

    t.playCalls = 0;
    t.initRunaways = 0;
    t.playRunaways = 0;
    t.loaded = true;
    nsfAllocateMachine();
    // A header whose starting song is 0 (or beyond the song count) starts song 1: song 0 means
    // "none" and would never start.
    int first = t.header.startingSong;
    if (first < 1 || (t.header.totalSongs > 0 && first > t.header.totalSongs)) first = 1;
    startSongLocked(first);
    return true;
}

}  // namespace

bool NsfHeader::banked() const {
    for (uint8_t b : banks)
        if (b != 0) return true;
    return false;
}

NsfHeader parseNsfHeader(const uint8_t* h) {
    NsfHeader r;
    r.totalSongs = h[6];
    r.startingSong = h[7];
    r.loadAddress = static_cast<uint16_t>(h[8] | (h[9] << 8));
    r.initAddress = static_cast<uint16_t>(h[0x0A] | (h[0x0B] << 8));
    r.playAddress = static_cast<uint16_t>(h[0x0C] | (h[0x0D] << 8));
    r.name = headerText(h + 0x0E);
    r.artist = headerText(h + 0x2E);
    r.copyright = headerText(h + 0x4E);
    std::memcpy(r.banks, h + 0x70, 8);
    return r;
}

std::mutex& nsfMutex() { return playerMutex; }

void nsfSetOutput(int32_t rate, int32_t engineMode, int32_t effect) {
    const int32_t r = rate == 22050 ? 22050 : 44100;
    soundSetOutput(1, r, r == 22050 ? 368 : 735);
    soundSetEngine(engineMode, effect);
}

bool nsfOpen(const std::string& path) {
    stopSoundThread();
    std::lock_guard<std::mutex> lock(playerMutex);
    return openLocked(path);
}

void nsfStartThread() {
    if (soundThread.joinable() || !nsfTuneRecord().loaded) return;
    {
        std::lock_guard<std::mutex> g(stopMutex);
        stopSignalled = false;
    }
    soundThread = std::thread(playLoop);
}



bool nsfStartSong(int n) {
    std::lock_guard<std::mutex> lock(playerMutex);
    NsfTune& t = nsfTuneRecord();
    if (!t.loaded || n < 1 || n > 256) return false;
    if (n != t.currentSong) startSongLocked(n);
    return true;
}

bool nsfRestartSong(int n) {
    std::lock_guard<std::mutex> lock(playerMutex);
    NsfTune& t = nsfTuneRecord();
    if (!t.loaded || n < 1 || n > 256) return false;
    t.currentSong = 0;
    startSongLocked(n);
    return true;
}

void nsfPause() {
    std::lock_guard<std::mutex> lock(playerMutex);
    nsfTuneRecord().playing = 0;
    soundStreamPlay(false);
}

void nsfUnload() {
    stopSoundThread();
    std::lock_guard<std::mutex> lock(playerMutex);
    unloadLocked();
}

bool nsfRenderChunk(std::vector<int16_t>& out) {
    std::lock_guard<std::mutex> lock(playerMutex);
    if (!nsfTuneRecord().playing.load()) return false;
    nsfCallPlay();
    soundRenderFrameChunk(out);
    return true;
}

}  // namespace kaplor
