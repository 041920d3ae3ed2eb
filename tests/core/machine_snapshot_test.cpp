// Machine snapshots: a save state followed by the machine extras is the whole machine. For every
// board of the board table, a busy program (support/busy_program.h) runs with sound and changing
// pads; after a snapshot the next 60 frames are recorded, then the snapshot is restored and the
// same 60 frames must come out again, picture and sound alike, and leave the same machine.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/machine_snapshot.h"
#include "core/pad_port.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "persist/disk_machine.h"
#include "persist/save_state.h"
#include "ppu/ppu.h"
#include "sound/apu.h"
#include "sound/expansion.h"
#include "sound/sound.h"
#include "sound/voices.h"
#include "support/busy_program.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

constexpr int kWarmUpFrames = 30;
constexpr int kRecordedFrames = 60;

// What the front end would see of frames [first, first + count): the CRC of every drawn picture
// and all sound samples.
struct Recording {
    std::vector<uint32_t> pictures;  // one per frame; 0 for a frame that was not drawn
    std::vector<int16_t> samples;
};

// Pads and frame skip of frame n: fixed pseudo-random sequences, the same in every run.
uint8_t padOf(uint32_t frame, int pad) {
    uint32_t h = (frame + 1) * 0x9E3779B1u ^ static_cast<uint32_t>(pad) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return static_cast<uint8_t>(h >> 24);
}
int32_t drawnOf(uint32_t frame) { return frame % 4 == 3 ? 0 : 1; }

void prepareFrame(uint32_t frame) {
    for (int p = 0; p < kPadCount; ++p) padButtons[p] = padOf(frame, p);
    renderThisFrame = drawnOf(frame);
}

// Runs frames [first, first + count) as the runner does: one pass per line, the picture's end
// handled once the pass is over. One chunk of sound is rendered per frame, half-way through it, as
// the sound thread may do, so that a snapshot finds the sound unit between chunks (a captured
// $4011 stream, a running cycle count). Returns false when a frame does not end.
bool runFrames(uint32_t first, int count, Recording* out) {
    constexpr int kChunkPass = 131;
    std::vector<int16_t> chunk;
    for (uint32_t f = first; f < first + static_cast<uint32_t>(count); ++f) {
        bool ended = false;
        for (int pass = 0; pass < 2 * 262 && !ended; ++pass) {
            int request = runLineSlice();
            ended = frameEnd != 0;
            const bool drawn = frameDone != 0;
            request = delayedNmi(request);
            enterInterrupt(request);
            if (ended && out) out->pictures.push_back(drawn ? crc32Of(mem.frameBuffer, kFrameBufferSize) : 0);
            if (pass == kChunkPass) soundRenderFrameChunk(out ? out->samples : chunk);
        }
        if (!ended) return false;
        prepareFrame(f + 1);
    }
    return true;
}

// The machine as a snapshot sees it.
struct Snapshot {
    std::vector<uint8_t> state;
    std::vector<uint8_t> extras;
    static Snapshot take() {
        Snapshot s;
        s.state = saveStateToBytes();
        writeMachineExtras(s.extras);
        return s;
    }
    bool restore() const {
        if (!machineExtrasValid(extras.data(), extras.size())) return false;
        if (!loadStateFromBytes(state.data(), state.size())) return false;
        readMachineExtras(extras.data(), extras.size());
        return true;
    }
};

size_t distinct(const std::vector<uint32_t>& v) { return std::set<uint32_t>(v.begin(), v.end()).size(); }
size_t distinct(const std::vector<int16_t>& v) { return std::set<int16_t>(v.begin(), v.end()).size(); }

// The samples the mapper-86 speech chip plays, so that its sample player runs too.
std::vector<int16_t> fakeVoiceSamples() {
    std::vector<int16_t> s(kVoiceSampleCount);
    for (int i = 0; i < kVoiceSampleCount; ++i) s[i] = static_cast<int16_t>((i * 37) % 2001 - 1000);
    return s;
}

class MachineSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(savedLut_, ColourLut, sizeof savedLut_);
        for (int i = 0; i < 64; ++i) ColourLut[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    void TearDown() override {
        unloadTestDisk();
        setVoiceSamples({});
        soundSetOutput(0, 44100, 735);
        soundSetEngine(0, 1);
        std::memcpy(ColourLut, savedLut_, sizeof savedLut_);
    }

    // Loads an image of `mapper` (`prg16` x 16 KB of PRG) with the busy program, starts sound with
    // `engine` and `effect` and runs the warm-up frames.
    void start(int mapper, int32_t engine, int32_t effect, int prg16 = 16) {
        if (mapper == 20) {
            ASSERT_TRUE(loadTestDisk("snapshot"));
        } else {
            ImageSpec spec;
            spec.mapper = mapper;
            spec.prg16 = prg16;
            spec.chr8 = mapper == 251 ? 256 : 16;  // the loader gives mapper 251 its 256 CHR banks
            ASSERT_TRUE(loadTestImage(spec, "snapshot.nes")) << lastLoadError();
        }
        installBusyProgram();
        resetCpu();
        setVoiceSamples(mapper == 86 ? fakeVoiceSamples() : std::vector<int16_t>{});
        soundSetOutput(1, 44100, chunkSamplesFor(44100, 0));
        soundSetEngine(engine, effect);
        soundReset();
        beginLineLoop();
        prepareFrame(0);
        ASSERT_TRUE(runFrames(0, kWarmUpFrames, nullptr));
    }

    uint8_t savedLut_[64];
};

class MachineSnapshotBoards : public MachineSnapshotTest, public ::testing::WithParamInterface<int> {};

TEST_P(MachineSnapshotBoards, RestoredMachineRepeatsPicturesAndSound) {
    const int index = GetParam();
    const BoardInfo& board = boardTable[index];
    SCOPED_TRACE(board.name);
    // Both engines and all three tone filters, spread over the boards.
    ASSERT_NO_FATAL_FAILURE(start(board.mapper, index % 2, index % 3));

    const Snapshot snapshot = Snapshot::take();
    ASSERT_FALSE(snapshot.state.empty());
    ASSERT_TRUE(machineExtrasValid(snapshot.extras.data(), snapshot.extras.size()));
    Recording first;
    ASSERT_TRUE(runFrames(kWarmUpFrames, kRecordedFrames, &first));
    const Snapshot afterFirst = Snapshot::take();

    ASSERT_TRUE(snapshot.restore());
    // Everything the snapshot holds is back, byte for byte.
    const Snapshot restored = Snapshot::take();
    EXPECT_TRUE(restored.state == snapshot.state);
    EXPECT_TRUE(restored.extras == snapshot.extras);
    Recording again;
    ASSERT_TRUE(runFrames(kWarmUpFrames, kRecordedFrames, &again));
    const Snapshot afterAgain = Snapshot::take();

    // The program is busy enough to show: changing pictures (0 marks the skipped frames) and sound.
    EXPECT_GT(distinct(first.pictures), 2u);
    EXPECT_GT(distinct(first.samples), 2u);

    ASSERT_EQ(again.pictures.size(), first.pictures.size());
    for (size_t f = 0; f < first.pictures.size(); ++f)
        EXPECT_EQ(again.pictures[f], first.pictures[f]) << "picture of frame " << kWarmUpFrames + f;
    ASSERT_EQ(again.samples.size(), first.samples.size());
    size_t firstDifference = 0;
    while (firstDifference < first.samples.size() && again.samples[firstDifference] == first.samples[firstDifference])
        ++firstDifference;
    EXPECT_EQ(firstDifference, first.samples.size()) << "sound differs from sample " << firstDifference;
    // And the machine is left the same, state and extras.
    EXPECT_TRUE(afterAgain.state == afterFirst.state);
    EXPECT_TRUE(afterAgain.extras == afterFirst.extras);
}

INSTANTIATE_TEST_SUITE_P(EveryBoard, MachineSnapshotBoards, ::testing::Range(0, boardCount),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return "Mapper" + std::to_string(boardTable[param.param].mapper);
                         });

// The extras are what makes the difference: the state file alone does not bring the sound back.
TEST_F(MachineSnapshotTest, StateAloneDoesNotRepeatTheSound) {
    ASSERT_NO_FATAL_FAILURE(start(4, 0, 1));
    const std::vector<uint8_t> state = saveStateToBytes();
    Recording first;
    ASSERT_TRUE(runFrames(kWarmUpFrames, kRecordedFrames, &first));
    ASSERT_TRUE(loadStateFromBytes(state.data(), state.size()));
    Recording again;
    ASSERT_TRUE(runFrames(kWarmUpFrames, kRecordedFrames, &again));
    EXPECT_NE(again.samples, first.samples);
}

// A CPU write to a board register, as the interpreter makes it.
void writeBoard(uint16_t address, uint8_t value) { cpuMap.writeHandler[address >> 12](address, value); }

// Values a state load loses or leaves as they are, each set up, disturbed and brought back by a
// restore, byte for byte.
TEST_F(MachineSnapshotTest, ValuesOutsideTheStateComeBack) {
    const struct {
        const char* what;
        int mapper;
        void (*setUp)();
        void (*disturb)();
    } cases[] = {
        {"a delta sample playing (status bit 4, which the load's $0F write clears)", 4,
         [] {
             apuWrite(0x4010, 0x0F);
             apuWrite(0x4012, 0x00);
             apuWrite(0x4013, 0x10);
             apuWrite(0x4015, 0x1F);
         },
         [] { apuWrite(0x4015, 0x00); }},
        {"the first $2000 write still to come", 0, [] { ppuResetDetector(); }, [] { ppuWriteRegister(0x2000, 0x00); }},
        {"FME-7 ROM at $6000 with its write handler", 69,
         [] {
             writeBoard(0x8000, 8);
             writeBoard(0xA000, 0x00);
         },
         [] {
             writeBoard(0x8000, 8);
             writeBoard(0xA000, 0xC0);
         }},
        {"114 PRG override with the $A000 window it saved", 114, [] { writeBoard(0x6000, 0x80); }, [] { writeBoard(0x6000, 0x00); }},
        {"257 PRG override", 257, [] { writeBoard(0x8003, 0x26); }, [] { writeBoard(0x8003, 0x00); }},
        {"J.Y. nametables saved by nametable-ROM mode", 90, [] { writeBoard(0xD000, 0x30); }, [] { writeBoard(0xD000, 0x10); }},
        {"TC0690 marked by a $E000 write", 33, [] { writeBoard(0xE000, 0x40); }, [] { resetMachine(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(start(c.mapper, 0, 1));
        c.setUp();
        const Snapshot snapshot = Snapshot::take();
        c.disturb();
        const Snapshot disturbed = Snapshot::take();
        EXPECT_FALSE(disturbed.state == snapshot.state && disturbed.extras == snapshot.extras);
        ASSERT_TRUE(snapshot.restore());
        const Snapshot restored = Snapshot::take();
        EXPECT_TRUE(restored.state == snapshot.state);
        EXPECT_TRUE(restored.extras == snapshot.extras);
    }
}

// Where the sections of an extras block start: header, then each section's length and bytes
// (sound, machine, board, memory).
size_t sectionStart(const std::vector<uint8_t>& b, int section) {
    size_t at = 32;
    for (int i = 0; i < section; ++i) {
        uint32_t length;
        std::memcpy(&length, &b[at], 4);
        at += 4 + length;
    }
    return at + 4;
}
// The board section's handler bytes: one per CPU page for reads, then one per page for writes.
size_t handlerBytes(const std::vector<uint8_t>& b) { return sectionStart(b, 2) + sizeof regs + 4; }

// A block that is cut, lengthened, of another version, damaged inside or written for another
// image is refused, and reading it changes nothing.
TEST_F(MachineSnapshotTest, DamagedOrForeignExtrasAreRefused) {
    ASSERT_NO_FATAL_FAILURE(start(4, 1, 1));
    std::vector<uint8_t> good;
    writeMachineExtras(good);
    ASSERT_TRUE(machineExtrasValid(good.data(), good.size()));
    ASSERT_GT(good.size(), 40u);

    // Header: magic 0-3, version 4-7, identity 8-27, byte count 28-31; the first section's
    // length follows.
    const struct {
        const char* what;
        void (*damage)(std::vector<uint8_t>& b);
    } cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(32); }},
        {"last byte cut", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"one byte more", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"magic", [](std::vector<uint8_t>& b) { b[0] ^= 0x20; }},
        {"next version", [](std::vector<uint8_t>& b) { b[4] = static_cast<uint8_t>(kMachineExtrasVersion + 1); }},
        {"other CRC", [](std::vector<uint8_t>& b) { b[12] ^= 1; }},
        {"other CHR size", [](std::vector<uint8_t>& b) { b[25] ^= 1; }},
        {"byte count", [](std::vector<uint8_t>& b) { b[28] ^= 1; }},
        {"section length", [](std::vector<uint8_t>& b) { b[32] += 1; }},
        // The memory section is last; on this 32 KB machine it is its flags byte alone.
        {"upper CPU memory claimed", [](std::vector<uint8_t>& b) { b.back() = 1; }},
        {"unknown memory flag", [](std::vector<uint8_t>& b) { b.back() = 0x80; }},
        // Handlers are places in the board's list of handlers, never addresses.
        {"read handler past the list", [](std::vector<uint8_t>& b) { b[handlerBytes(b) + 8] = 0xFF; }},
        {"write handler past the list", [](std::vector<uint8_t>& b) { b[handlerBytes(b) + 16 + 15] = 60; }},
    };
    // The machine moves on, so that a block applied even in part would show.
    ASSERT_TRUE(runFrames(kWarmUpFrames, 5, nullptr));
    std::vector<uint8_t> stateBefore = saveStateToBytes();
    std::vector<uint8_t> extrasBefore;
    writeMachineExtras(extrasBefore);
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        EXPECT_FALSE(machineExtrasValid(bad.data(), bad.size())) << c.what;
        readMachineExtras(bad.data(), bad.size());
    }
    EXPECT_FALSE(machineExtrasValid(nullptr, good.size()));
    std::vector<uint8_t> extrasAfter;
    writeMachineExtras(extrasAfter);
    EXPECT_TRUE(saveStateToBytes() == stateBefore);
    EXPECT_TRUE(extrasAfter == extrasBefore);

    // Another image of the same board, and another board, refuse it; the same image loaded
    // again takes it.
    ASSERT_NO_FATAL_FAILURE(start(4, 1, 1, 8));
    EXPECT_FALSE(machineExtrasValid(good.data(), good.size()));
    ASSERT_NO_FATAL_FAILURE(start(1, 1, 1));
    EXPECT_FALSE(machineExtrasValid(good.data(), good.size()));
    ASSERT_NO_FATAL_FAILURE(start(4, 1, 1));
    EXPECT_TRUE(machineExtrasValid(good.data(), good.size()));
}

// A voice's wave is stored as a place in one of the sound unit's wave tables: a stored wave that
// names no table, or runs past the end of its table, is dropped (the voice falls silent) instead of
// being read from wherever it points; a good one comes back as the same wave.
TEST_F(MachineSnapshotTest, StoredWavesAreCheckedWhenRead) {
    ASSERT_NO_FATAL_FAILURE(start(4, 1, 1));
    ASSERT_TRUE(runFrames(0, kWarmUpFrames, nullptr));
    std::vector<uint8_t> block;
    writeMachineExtras(block);
    // The voices sit at a fixed distance before the end of the sound section.
    const size_t soundEnd = sectionStart(block, 1) - 4;
    const size_t voicesAt = soundEnd - (sizeof voices + sizeof noiseGen + sizeof noiseWave + 2 * sizeof(FilterHistory) +
                                        sizeof vrc6 + sizeof n106 + sizeof samplePlayer);
    const int playing = [] {
        for (int v = 0; v < kVoiceCount; ++v)
            if (voices[v].wave && voices[v].length > 0) return v;
        return -1;
    }();
    ASSERT_GE(playing, 0) << "the busy program plays something";
    const int8_t* wave = voices[playing].wave;
    const size_t slot = voicesAt + playing * sizeof(Voice) + offsetof(Voice, wave);
    const struct {
        const char* what;
        uint64_t stored;  // table number (from 1) in the upper half, offset in the lower
        bool kept;
    } cases[] = {
        {"as written", 0, true},
        {"no such table", uint64_t{99} << 32, false},
        {"past its table's end", (uint64_t{1} << 32) | 60, false},  // pulse table: 64 bytes, waves of 16
        {"an address", reinterpret_cast<uintptr_t>(wave), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = block;
        if (c.stored) std::memcpy(&bad[slot], &c.stored, sizeof c.stored);
        ASSERT_TRUE(machineExtrasValid(bad.data(), bad.size()));
        readMachineExtras(bad.data(), bad.size());
        if (c.kept) {
            EXPECT_EQ(voices[playing].wave, wave);
        } else {
            EXPECT_EQ(voices[playing].wave, nullptr);
            EXPECT_EQ(voices[playing].playing, 0);
        }
        // The sound goes on either way.
        std::vector<int16_t> pcm;
        soundRenderFrameChunk(pcm);
        EXPECT_EQ(pcm.size(), static_cast<size_t>(samplesPerChunk));
    }
}

}  // namespace
