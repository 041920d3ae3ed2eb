// The NSF player on tiny tunes of our own (a header and a few bytes of 6502 code), and on the
// shared test tunes when they are present.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/machine.h"
#include "core/rom_image.h"
#include "cpu/cpu.h"
#include "nsf/nsf_player.h"
#include "sound/expansion.h"
#include "sound/sound.h"
#include "sound/sound_stream.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

struct NsfSpec {
    int songs = 3;
    int start = 1;
    uint16_t load = 0x8000;
    uint16_t init = 0x8000;
    uint16_t play = 0x8100;
    std::array<uint8_t, 8> banks{};
    std::vector<uint8_t> data;  // the bytes after the header
    std::string name = "Tiny Tune";
    std::string artist = "Nobody";
    std::string copyright = "2024 Us";
};

std::vector<uint8_t> buildNsf(const NsfSpec& s) {
    std::vector<uint8_t> f(kNsfHeaderSize, 0);
    std::memcpy(f.data(), "NESM\x1A\x01", 6);
    f[6] = static_cast<uint8_t>(s.songs);
    f[7] = static_cast<uint8_t>(s.start);
    auto word = [&](int at, uint16_t v) {
        f[at] = static_cast<uint8_t>(v);
        f[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    word(8, s.load);
    word(0x0A, s.init);
    word(0x0C, s.play);
    auto text = [&](int at, const std::string& t) { std::memcpy(f.data() + at, t.data(), std::min<size_t>(t.size(), 32)); };
    text(0x0E, s.name);
    text(0x2E, s.artist);
    text(0x4E, s.copyright);
    std::memcpy(f.data() + 0x70, s.banks.data(), 8);
    f.insert(f.end(), s.data.begin(), s.data.end());
    return f;
}

// Places code at a CPU address of a tune loaded (without banks) at `load`.
void put(std::vector<uint8_t>& data, uint16_t load, uint16_t address, std::vector<uint8_t> bytes) {
    const size_t at = address - load;
    if (data.size() < at + bytes.size()) data.resize(at + bytes.size(), 0);
    std::memcpy(data.data() + at, bytes.data(), bytes.size());
}

int fileCounter = 0;

std::string writeNsf(const NsfSpec& s) {
    // A new name each time: parsing a path that is still held would keep the old bytes.
    return writeTempFile("tune" + std::to_string(++fileCounter) + ".nsf", buildNsf(s));
}

uint8_t ram(uint16_t a) { return mem.cpu[a]; }

bool fakeOpen(LoopingBuffer&, int32_t) { return true; }
void fakeClose() {}
// A device that never plays: the play position stays, so the sound thread refills all four chunks
// every millisecond and calls the play routine about 4000 times a second.
const AudioDevice kFakeDevice = {fakeOpen, fakeClose};

class Nsf : public ::testing::Test {
protected:
    void SetUp() override { nsfSetOutput(44100, 1, 1); }
    void TearDown() override {
        nsfUnload();
        soundStreamStop();
        setAudioDevice(nullptr);
        soundSetOutput(0, 44100, 735);
    }
    static void open(const NsfSpec& s) { ASSERT_TRUE(nsfOpen(writeNsf(s))); }
    static std::vector<int16_t> chunks(int n) {
        std::vector<int16_t> out;
        for (int i = 0; i < n; ++i) EXPECT_TRUE(nsfRenderChunk(out));
        return out;
    }
};

// Init and play are a single RTS unless a test says otherwise.
NsfSpec simpleTune(uint16_t load = 0x8000) {
    NsfSpec s;
    s.load = s.init = load;
    s.play = load;
    put(s.data, load, load, {0x60});
    return s;
}

}  // namespace

TEST_F(Nsf, HeaderFieldsAndTexts) {
    NsfSpec s = simpleTune();
    s.songs = 45;
    s.start = 13;
    s.name = std::string(32, 'N');  // a full field has no terminating zero
    s.artist = "<?>";
    s.banks = {0, 0, 0, 0, 0, 0, 0, 1};
    s.play = 0x8123;
    const NsfHeader h = parseNsfHeader(buildNsf(s).data());
    EXPECT_EQ(h.totalSongs, 45);
    EXPECT_EQ(h.startingSong, 13);
    EXPECT_EQ(h.loadAddress, 0x8000);
    EXPECT_EQ(h.initAddress, 0x8000);
    EXPECT_EQ(h.playAddress, 0x8123);
    EXPECT_EQ(h.name, std::string(32, 'N'));
    EXPECT_EQ(h.artist, "<?>");
    EXPECT_EQ(h.copyright, "2024 Us");
    EXPECT_TRUE(h.banked());
}

TEST_F(Nsf, AFileThatIsNotAnNsfIsNotLoaded) {
    open(simpleTune());
    ASSERT_TRUE(nsfTune().playing);
    std::vector<uint8_t> shortHeader = buildNsf(simpleTune());
    shortHeader.resize(100);
    for (const std::string& path : {writeTempFile("cart.nes", buildImage({})), writeTempFile("short.nsf", shortHeader),
                                    tempDir() + "missing.nsf"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(nsfOpen(path));
        EXPECT_FALSE(nsfTune().loaded);
        EXPECT_FALSE(nsfTune().playing);
        EXPECT_EQ(mem.cpu, nullptr);
        std::vector<int16_t> out;
        EXPECT_FALSE(nsfRenderChunk(out));
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(nsfStartSong(1));
    }
}

// Without bank bytes the data goes once to its load address and nowhere else; what would run past
// $FFFF stays out, and a load address below $8000 puts the data (and the code) in low RAM.
TEST_F(Nsf, DataWithoutBanksIsCopiedOnceAtTheLoadAddress) {
    struct Case {
        uint16_t load;
        size_t size;
    };
    for (const Case c : {Case{0x8123, 0x3000}, Case{0x6000, 0xB000}, Case{0x0400, 0x200}, Case{0xF800, 0x1000}}) {
        SCOPED_TRACE(c.load);
        NsfSpec s;
        s.load = s.init = s.play = c.load;
        s.data.resize(c.size);
        for (size_t i = 0; i < c.size; ++i) s.data[i] = static_cast<uint8_t>(i % 251 + 1);  // never 0
        s.data[0] = 0x60;                                                                   // RTS
        open(s);
        EXPECT_EQ(nsfTune().initRunaways, 0u);
        const size_t end = std::min<size_t>(c.load + c.size, 0x10000);
        for (size_t a = 0x0200; a < 0x10000; ++a) {
            if (a >= 0x4000 && a < 0x4020) continue;  // the sound registers' bytes
            const uint8_t want = (a >= c.load && a < end) ? s.data[a - c.load] : 0;
            ASSERT_EQ(ram(static_cast<uint16_t>(a)), want) << std::hex << a;
        }
    }
}

// With bank bytes each 4 KB page of $8000-$FFFF is the page of the data that its byte names. The
// data starts at (load address & $FFF) within page 0; a bank beyond the data and the unused tail
// of a short last page are zeros.
TEST_F(Nsf, BankBytesGiveExactlyThoseEightPages) {
    NsfSpec s;
    s.load = 0x8010;
    s.init = s.play = 0x8800;
    const size_t pages = 7;
    s.data.resize(pages * kNsfPageSize - 0x10 - 0x100);  // the last page is 256 bytes short
    for (size_t i = 0; i < s.data.size(); ++i) {
        const size_t off = i + 0x10;  // offset in the paged buffer
        s.data[i] = static_cast<uint8_t>(0x10 * (off / kNsfPageSize) + (off % 15) + 1);
    }
    s.banks = {3, 0, 6, 200, 1, 6, 2, 5};
    // Every page has an RTS at $x800, whichever slot it lands in.
    for (size_t p = 0; p < pages; ++p) s.data[p * kNsfPageSize + 0x800 - 0x10] = 0x60;
    open(s);
    EXPECT_EQ(nsfTune().initRunaways, 0u);
    auto bufferByte = [&](size_t off) -> uint8_t {
        return off >= 0x10 && off - 0x10 < s.data.size() ? s.data[off - 0x10] : 0;
    };
    for (int slot = 0; slot < 8; ++slot)
        for (size_t i = 0; i < kNsfPageSize; ++i)
            ASSERT_EQ(ram(static_cast<uint16_t>(0x8000 + slot * kNsfPageSize + i)),
                      bufferByte(s.banks[slot] * kNsfPageSize + i))
                << "slot " << slot << " byte " << i;
    // The load page itself is not copied besides: below $8000 everything is clear.
    for (uint32_t a = 0x5000; a < 0x8000; ++a) ASSERT_EQ(ram(static_cast<uint16_t>(a)), 0) << std::hex << a;
}

// Eight-bit bank bytes reach 256 pages (1 MB): data beyond that is not held at all.
TEST_F(Nsf, DataBeyondTheLastReachablePageIsDropped) {
    NsfSpec s;
    s.init = s.play = 0x8000;
    s.data.resize(260 * kNsfPageSize);
    for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<uint8_t>(i / kNsfPageSize * 3 + 1);
    s.data[255 * kNsfPageSize] = 0x60;  // RTS where init lands
    s.banks = {255, 254, 1, 1, 1, 1, 1, 1};
    open(s);
    EXPECT_EQ(nsfTune().prg.size(), size_t{kNsfMaxPages} * kNsfPageSize);
    EXPECT_EQ(nsfTune().initRunaways, 0u);
    EXPECT_EQ(ram(0x8001), static_cast<uint8_t>(255 * 3 + 1));
    EXPECT_EQ(ram(0x9000), static_cast<uint8_t>(254 * 3 + 1));
}

// Should a game be loaded over the tune, the loader frees the tune's blocks and unloading the tune
// afterwards leaves the game's alone.
TEST_F(Nsf, UnloadLeavesAGameLoadedOverTheTuneAlone) {
    open(simpleTune());
    ASSERT_TRUE(loadTestImage({}));
    uint8_t* gameRam = mem.cpu;
    nsfUnload();
    EXPECT_EQ(mem.cpu, gameRam);
    EXPECT_NE(mem.spriteRam, nullptr);
    mem.cpu[0x0100] = 1;  // still the game's live block
    unloadTestImage();
}

// Every init starts with A = song - 1, X = Y = 0, P = $22, S = $FF, and every play call with
// A = X = Y = 0 and the same P and S, whatever the previous routine left.
TEST_F(Nsf, RoutinesStartWithTheirRegisters) {
    // PHP; STA zp; STX zp+1; STY zp+2; PLA; STA zp+4; TSX; STX zp+3; RTS
    auto probe = [](uint8_t zp) {
        return std::vector<uint8_t>{0x08, 0x85, zp, 0x86, static_cast<uint8_t>(zp + 1), 0x84, static_cast<uint8_t>(zp + 2),
                                    0x68, 0x85, static_cast<uint8_t>(zp + 4), 0xBA, 0x86, static_cast<uint8_t>(zp + 3),
                                    0xA2, 0x77, 0xA0, 0x66, 0xA9, 0x55, 0x38, 0x60};  // leave junk behind
    };
    NsfSpec s;
    s.songs = 5;
    put(s.data, 0x8000, 0x8000, probe(0x00));
    put(s.data, 0x8000, 0x8100, probe(0x10));
    open(s);
    for (int song : {1, 3, 5}) {
        SCOPED_TRACE(song);
        cpu.A = cpu.X = cpu.Y = 0x99;
        cpu.P = 0xFF;
        cpu.S = 0x10;
        ASSERT_TRUE(nsfRestartSong(song));
        EXPECT_EQ(ram(0x00), song - 1);
        EXPECT_EQ(ram(0x01), 0);
        EXPECT_EQ(ram(0x02), 0);
        EXPECT_EQ(ram(0x03), 0xFF);
        EXPECT_EQ(ram(0x04), 0x22);
        chunks(2);
        EXPECT_EQ(ram(0x10), 0);
        EXPECT_EQ(ram(0x11), 0);
        EXPECT_EQ(ram(0x12), 0);
        EXPECT_EQ(ram(0x13), 0xFF);
        EXPECT_EQ(ram(0x14), 0x22);
    }
}

// The call ends on the RTS of the routine the player called, not on one of a nested subroutine.
TEST_F(Nsf, CallEndsOnTheRoutinesOwnRts) {
    NsfSpec s;
    put(s.data, 0x8000, 0x8000,
        {0x20, 0x10, 0x80,   // JSR $8010
         0xA9, 0x02,         // LDA #2
         0x85, 0x11,         // STA $11
         0x60,               // RTS: the end of init
         0xA9, 0xEE,         // LDA #$EE (never reached)
         0x85, 0x12,         // STA $12
         0x60});
    put(s.data, 0x8000, 0x8010,
        {0xA9, 0x01, 0x85, 0x10,  // LDA #1; STA $10
         0x48, 0x20, 0x20, 0x80,  // PHA; JSR $8020
         0x68, 0x60});            // PLA; RTS
    put(s.data, 0x8000, 0x8020, {0xE6, 0x13, 0x60});  // INC $13; RTS
    put(s.data, 0x8000, 0x8100, {0x20, 0x20, 0x80, 0x60});  // play: JSR $8020; RTS
    open(s);
    EXPECT_EQ(ram(0x10), 1);
    EXPECT_EQ(ram(0x11), 2);
    EXPECT_EQ(ram(0x12), 0);
    EXPECT_EQ(ram(0x13), 1);
    EXPECT_EQ(cpu.S, 0xFF);
    EXPECT_EQ(nsfTune().initRunaways, 0u);
    chunks(3);
    EXPECT_EQ(ram(0x13), 4);
    EXPECT_EQ(ram(0x12), 0);
    EXPECT_EQ(nsfTune().playRunaways, 0u);
}

// A song start re-runs init on a cleared machine; asking for the song that plays does nothing;
// the Play button's restart and a pause behave as the window needs.
TEST_F(Nsf, SongChangesAndTheSameSongAgain) {
    NsfSpec s;
    s.start = 2;
    put(s.data, 0x8000, 0x8000, {0x85, 0x00, 0x60});        // init: STA $00
    put(s.data, 0x8000, 0x8100, {0xE6, 0x20, 0x60});        // play: INC $20
    open(s);
    EXPECT_EQ(nsfTune().currentSong, 2);
    EXPECT_EQ(ram(0x00), 1);
    EXPECT_EQ(chunks(3).size(), 3u * 735);
    EXPECT_EQ(ram(0x20), 3);

    EXPECT_TRUE(nsfStartSong(2));  // already playing: not restarted
    EXPECT_EQ(ram(0x20), 3);

    EXPECT_TRUE(nsfStartSong(3));
    EXPECT_EQ(nsfTune().currentSong, 3);
    EXPECT_EQ(ram(0x00), 2);
    EXPECT_EQ(ram(0x20), 0);
    chunks(1);
    EXPECT_EQ(ram(0x20), 1);

    nsfPause();
    EXPECT_FALSE(nsfTune().playing);
    std::vector<int16_t> out;
    EXPECT_FALSE(nsfRenderChunk(out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ram(0x20), 1);

    EXPECT_TRUE(nsfRestartSong(3));  // Play: the same song from its init
    EXPECT_TRUE(nsfTune().playing);
    EXPECT_EQ(ram(0x20), 0);
    EXPECT_EQ(ram(0x00), 2);

    for (int bad : {0, -1, 257}) {
        EXPECT_FALSE(nsfStartSong(bad));
        EXPECT_FALSE(nsfRestartSong(bad));
    }
    EXPECT_EQ(nsfTune().currentSong, 3);
}

// A header whose starting song is 0 would never start (0 is "no song"); it starts song 1.
TEST_F(Nsf, StartingSongZeroStartsSongOne) {
    NsfSpec s = simpleTune();
    s.start = 0;
    open(s);
    EXPECT_EQ(nsfTune().currentSong, 1);
    EXPECT_TRUE(nsfTune().playing);
}

// Writes to $2000-$3FFF land in RAM; writes to $5000-$5FF7 and $8000-$FFFF never change RAM; the
// VRC6 and Namco 106 registers are there whatever the header says, and their sound is heard.
TEST_F(Nsf, WritesReachRamOrTheSoundRegisters) {
    NsfSpec s;
    put(s.data, 0x8000, 0x8000,
        {0xA9, 0x5A,              // LDA #$5A
         0x8D, 0x00, 0x20,        // STA $2000
         0x8D, 0xFF, 0x2F,        // STA $2FFF
         0x8D, 0x07, 0x30,        // STA $3007
         0xA9, 0x00,              // LDA #0
         0xAD, 0x00, 0x20,        // LDA $2000
         0x85, 0x10,              // STA $10
         0xA9, 0x33,              // LDA #$33
         0x8D, 0x00, 0x80,        // STA $8000
         0x8D, 0xF0, 0xFF,        // STA $FFF0
         0x8D, 0x00, 0x50,        // STA $5000
         0x8D, 0xF7, 0x5F,        // STA $5FF7
         0xA9, 0x3F, 0x8D, 0x00, 0x90,  // VRC6 pulse 1: volume 15, duty 3
         0xA9, 0x40, 0x8D, 0x01, 0x90,  // period low
         0xA9, 0x80, 0x8D, 0x02, 0x90,  // period high, enable
         0xA9, 0x80, 0x8D, 0x00, 0xF8,  // Namco address 0, auto-increment
         0xA9, 0x12, 0x8D, 0x00, 0x48,  // data $12 at 0
         0xA9, 0x34, 0x8D, 0x00, 0x48,  // data $34 at 1
         0xA9, 0x81, 0x8D, 0x00, 0xF8,  // Namco address 1
         0xAD, 0x00, 0x48,        // LDA $4800
         0x85, 0x11,              // STA $11
         0x60});
    open(s);
    EXPECT_EQ(ram(0x2000), 0x5A);
    EXPECT_EQ(ram(0x2FFF), 0x5A);
    EXPECT_EQ(ram(0x3007), 0x5A);
    EXPECT_EQ(ram(0x10), 0x5A);
    EXPECT_EQ(ram(0x8000), 0xA9);  // the code is untouched
    EXPECT_EQ(ram(0xFFF0), 0x00);
    EXPECT_EQ(ram(0x5000), 0x00);
    EXPECT_EQ(ram(0x5FF7), 0x00);
    EXPECT_EQ(vrc6.regs[0], 0x3F);
    EXPECT_EQ(vrc6.regs[2], 0x80);
    EXPECT_EQ(n106.channelCount, 4);
    EXPECT_EQ(n106.ram[0], 0x12);
    EXPECT_EQ(n106.ram[1], 0x34);
    EXPECT_EQ(ram(0x11), 0x34);
    // The pulse runs at 1789776 / $40 steps a second: the chunk is far from silent.
    const std::vector<int16_t> pcm = chunks(1);
    int loud = 0;
    for (int16_t v : pcm) loud += v > 1000 || v < -1000;
    EXPECT_GT(loud, 100);
}

// A song start clears the Namco chip, so one song's wave RAM does not leak into the next.
TEST_F(Nsf, SongStartClearsTheNamcoRam) {
    NsfSpec s;
    put(s.data, 0x8000, 0x8000, {0xC9, 0x00, 0xD0, 0x0A,      // CMP #0; BNE +10 (song 1 only)
                                 0xA9, 0x05, 0x8D, 0x00, 0xF8,  // Namco address 5
                                 0xA9, 0x77, 0x8D, 0x00, 0x48,  // data $77
                                 0x60});
    open(s);
    EXPECT_EQ(n106.ram[5], 0x77);
    ASSERT_TRUE(nsfStartSong(2));
    EXPECT_EQ(n106.ram[5], 0x00);
}

// $5FF8-$5FFF written during play switch the 4 KB pages at once; a bank beyond the data is zeros.
TEST_F(Nsf, BankSwitchDuringPlay) {
    NsfSpec s;
    s.init = 0x8000;
    s.play = 0x8010;
    s.banks = {0, 1, 2, 3, 4, 5, 6, 7};
    s.data.resize(10 * kNsfPageSize);
    for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<uint8_t>(0xB0 + i / kNsfPageSize);
    put(s.data, 0x8000, 0x8000, {0x60});
    put(s.data, 0x8000, 0x8010,
        {0xA9, 0x09, 0x8D, 0xFA, 0x5F,  // $A000-$AFFF: page 9
         0xA9, 0xC8, 0x8D, 0xFF, 0x5F,  // $F000-$FFFF: page 200 (none)
         0xAD, 0x34, 0xA1,              // LDA $A134
         0x85, 0x40,                    // STA $40
         0x60});
    open(s);
    EXPECT_EQ(ram(0xA000), 0xB2);
    EXPECT_EQ(ram(0xF000), 0xB7);
    chunks(1);
    EXPECT_EQ(ram(0x40), 0xB9);  // the routine saw the new page right after its write
    for (uint32_t i = 0; i < kNsfPageSize; ++i) {
        ASSERT_EQ(ram(static_cast<uint16_t>(0xA000 + i)), 0xB9);
        ASSERT_EQ(ram(static_cast<uint16_t>(0xF000 + i)), 0x00);
    }
    EXPECT_EQ(nsfTune().playRunaways, 0u);
}

// A routine that never returns is stopped at its instruction limit: the tune goes on, the next play
// call starts from the top, and the counters tell.
TEST_F(Nsf, RunawayRoutinesAreBounded) {
    NsfSpec s;
    put(s.data, 0x8000, 0x8000, {0xE6, 0x31, 0x4C, 0x02, 0x80});  // init: INC $31; JMP * (forever)
    put(s.data, 0x8000, 0x8100, {0xE6, 0x30, 0x4C, 0x02, 0x81});  // play: INC $30; JMP *
    open(s);
    EXPECT_EQ(nsfTune().initRunaways, 1u);
    EXPECT_TRUE(nsfTune().playing);
    EXPECT_EQ(ram(0x31), 1);
    EXPECT_EQ(chunks(2).size(), 2u * 735);
    EXPECT_EQ(nsfTune().playRunaways, 2u);
    EXPECT_EQ(nsfTune().playCalls, 2u);
    EXPECT_EQ(ram(0x30), 2);  // each call ran from the play address again
}

// A tune whose init jumps into empty RAM runs BRKs through a zero vector forever: bounded too.
TEST_F(Nsf, InitIntoEmptyRamIsBounded) {
    NsfSpec s = simpleTune();
    s.init = 0x4000 + 0x100;  // nothing there
    open(s);
    EXPECT_EQ(nsfTune().initRunaways, 1u);
    chunks(1);
    EXPECT_EQ(nsfTune().playRunaways, 0u);
}

// A tune that is only its 128-byte header (no data at any load address) opens, starts every song
// and plays: its routines run into empty RAM and are bounded like any other runaway.
TEST_F(Nsf, HeaderOnlyTuneOpensAndPlays) {
    for (uint16_t load : {0x8000, 0x8123}) {
        SCOPED_TRACE(load);
        NsfSpec s;
        s.load = s.init = s.play = load;
        open(s);
        EXPECT_TRUE(nsfStartSong(2));
        chunks(2);
        nsfUnload();
    }
}

// The sound thread: play calls keep coming while the output runs; song changes while it plays
// never let it call the play routine on a half-built machine; a pause stops the calls.
TEST_F(Nsf, SoundThreadPlaysAndHandsOverOnSongChanges) {
    setAudioDevice(&kFakeDevice);
    ASSERT_TRUE(soundStreamStart());
    NsfSpec s;
    s.songs = 4;
    // init: STA $00, then a long delay loop (so that a play call during a song start would be
    // likely to catch it), then LDA #$5A; STA $F4: the song is built.
    put(s.data, 0x8000, 0x8000, {0x85, 0x00, 0xA2, 0x00, 0xA0, 0x00,  // STA $00; LDX #0; LDY #0
                                 0x88, 0xD0, 0xFD, 0xCA, 0xD0, 0xFA,  // DEY; BNE -3; DEX; BNE -6
                                 0xA9, 0x5A, 0x85, 0xF4, 0x60});
    put(s.data, 0x8000, 0x8100,
        {0xA5, 0xF4, 0xC9, 0x5A, 0xD0, 0x0B,  // LDA $F4; CMP #$5A; BNE hang
         0xE6, 0x20, 0xD0, 0x02, 0xE6, 0x21,  // INC $20; BNE +2; INC $21
         0xA5, 0x00, 0x85, 0x01, 0x60,        // LDA $00; STA $01; RTS
         0x4C, 0x11, 0x81});                  // hang: JMP hang
    ASSERT_TRUE(nsfOpen(writeNsf(s)));
    nsfStartThread();

    auto counter = [] {
        std::lock_guard<std::mutex> lock(nsfMutex());
        return ram(0x20) | (ram(0x21) << 8);
    };
    auto waitFor = [&](int calls) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (counter() < calls && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return counter() >= calls;
    };
    ASSERT_TRUE(waitFor(50));

    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(nsfStartSong(1 + i % 4));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(nsfStartSong(3));
    ASSERT_TRUE(waitFor(20));
    {
        std::lock_guard<std::mutex> lock(nsfMutex());
        EXPECT_EQ(ram(0x00), 2);
        EXPECT_EQ(ram(0x01), 2);  // play calls see song 3's init
    }
    EXPECT_EQ(nsfTune().playRunaways, 0u);
    EXPECT_EQ(nsfTune().initRunaways, 0u);

    nsfPause();
    const int paused = counter();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(counter(), paused);
    EXPECT_FALSE(soundStreamBuffer().playing);

    ASSERT_TRUE(nsfRestartSong(3));
    EXPECT_TRUE(soundStreamBuffer().playing);
    ASSERT_TRUE(waitFor(20));
    nsfUnload();
    EXPECT_FALSE(nsfTune().loaded);
    EXPECT_EQ(mem.cpu, nullptr);
}

// The shared test tunes: the song each starts with is heard, without runaways or clipping.
TEST_F(Nsf, SharedTestTunesPlay) {
    const std::filesystem::path dir = std::filesystem::path(KAPLOR_TESTROMS_DIR) / "nsf";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no shared test tunes";
    int tunes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".nsf") continue;
        SCOPED_TRACE(entry.path().string());
        ++tunes;
        ASSERT_TRUE(nsfOpen(entry.path().string()));
        const std::vector<int16_t> pcm = chunks(3 * 60);
        int loud = 0, rail = 0;
        for (int16_t v : pcm) {
            loud += v > 1000 || v < -1000;
            rail += v >= 32767 || v <= -32768;
        }
        EXPECT_GT(loud, static_cast<int>(pcm.size() / 100));
        EXPECT_LT(rail, static_cast<int>(pcm.size() / 1000));
        EXPECT_EQ(nsfTune().initRunaways, 0u);
        EXPECT_EQ(nsfTune().playRunaways, 0u);
        nsfUnload();
    }
    if (tunes == 0) GTEST_SKIP() << "no shared test tunes";
}
