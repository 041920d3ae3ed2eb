// The emulation thread (start, pause, resume, stop), the hot-key actions and the file names, as
// the runner carries them out.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "core/machine.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "disk/disk_sides.h"
#include "input/pads.h"
#include "persist/battery.h"
#include "persist/save_state.h"
#include "ppu/ppu.h"
#include "runner/runner.h"
#include "settings/doderid.h"
#include "sound/sound.h"
#include "sound/sound_stream.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

// Counts what the runner hands to its front end, and remembers the thread that runs the machine.
class CountingFrontEnd : public FrontEnd {
public:
    std::atomic<int> presentedFrames{0};
    std::atomic<int> messagesHandedOut{0};
    uint32_t lastRequest = 0;
    std::atomic<pthread_t> machineThread{};

    void presentFrame() override {
        machineThread = pthread_self();
        ++presentedFrames;
    }
    void showMessage(const char*) override { ++messagesHandedOut; }
    void requestWindow(uint32_t code) override { lastRequest = code; }
};

// A sound device that opens and plays nothing.
int fakeDeviceOpens = 0;
bool fakeDeviceOpen(LoopingBuffer&, int32_t) {
    ++fakeDeviceOpens;
    return true;
}
void fakeDeviceClose() {}
const AudioDevice kFakeDevice = {fakeDeviceOpen, fakeDeviceClose};

// The settings of the tests' game: states and screenshots in their own folders, no cheat file,
// every frame drawn.
RunnerSettings gameSettings() {
    RunnerSettings s;
    s.saveDir = tempDir();
    s.rtsDir = tempDir() + "states/";
    s.picDir = tempDir() + "pictures/";
    s.cheatFile = false;
    s.skip = {1, 5};
    return s;
}

class Emulation : public ::testing::Test {
protected:
    void SetUp() override {
        // C000: JMP $C000
        ImageSpec spec{.prg16 = 1, .chr8 = 1};
        spec.code = {{0xC000, {0x4C, 0x00, 0xC0}}};
        openGame(spec);
        std::filesystem::create_directories(emulator().rtsDir);
        std::filesystem::create_directories(emulator().picDir);
    }
    void TearDown() override {
        runner.stop();
        front.clearKeyboard();
        runner.close();
        setInputMap(defaultInputMap());
        setInputSources(false, false);
        unloadTestImage();
    }

    void openGame(const ImageSpec& spec, const RunnerSettings& settings = gameSettings()) {
        runner.close();
        unloadTestImage();  // whatever another test left loaded
        ASSERT_EQ(runner.open(writeTempFile("game.nes", buildImage(spec)), settings), "");
        front.presentedFrames = 0;
    }

    DODERID& emulator() { return runner.emulator(); }
    std::string message() const { return runner.log.message; }
    void act(int32_t action) { runner.perform(action); }

    // Waits (bounded) until `done` holds; false when it never did.
    template <typename F>
    static bool waitUntil(F done) {
        for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }

    // CPU time the emulation thread has used, in milliseconds (the thread that presented the last
    // frame).
    double threadCpuMs() const {
        clockid_t id;
        if (pthread_getcpuclockid(front.machineThread.load(), &id) != 0) return -1;
        timespec ts{};
        clock_gettime(id, &ts);
        return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    }

    CountingFrontEnd front;
    Runner runner{front};
};

}  // namespace

TEST_F(Emulation, SaveStateNamesBySlot) {
    EXPECT_EQ(emulator().saveStateFileName(0), tempDir() + "states/game.rts");
    EXPECT_EQ(emulator().saveStateFileName(7), tempDir() + "states/game.rt7");
    emulator().saveSlot = 7;
    act(kActionSaveState);
    EXPECT_EQ(message(), "Real Time Save to " + tempDir() + "states/game.rt7");
    act(kActionLoadState);
    EXPECT_EQ(message(), "Real Time Load from " + tempDir() + "states/game.rt7");
}

// Folders a file cannot be written into: one that does not exist, a file standing where the
// folder should be, and (unless the tests run as root, who may write anywhere) a read-only one.
std::vector<std::string> unwritableFolders() {
    namespace fs = std::filesystem;
    const std::string base = tempDir() + "unwritable/";
    fs::remove_all(base);
    fs::create_directories(base + "readonly");
    std::ofstream(base + "plainfile").put('x');
    std::vector<std::string> folders = {base + "missing/", base + "plainfile/"};
    fs::permissions(base + "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    if (geteuid() != 0) folders.push_back(base + "readonly/");
    return folders;
}

size_t filesIn(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

TEST_F(Emulation, SaveStateAndScreenshotFailuresSaySoAndWriteNothing) {
    ASSERT_TRUE(runner.runFrame());
    for (const std::string& folder : unwritableFolders()) {
        SCOPED_TRACE(folder);
        const size_t before = filesIn(folder);
        emulator().rtsDir = folder;
        emulator().saveSlot = 3;
        act(kActionSaveState);
        EXPECT_EQ(message().rfind("Real Time Save failed: ", 0), 0u) << message();
        EXPECT_EQ(message().find("Real Time Save to"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(folder + "game.rt3"));

        emulator().picDir = folder;
        act(kActionScreenshot);
        ASSERT_TRUE(runner.runFrame());
        EXPECT_EQ(message().rfind("Screen Save failed: ", 0), 0u) << message();
        EXPECT_EQ(filesIn(folder), before);
    }
}

TEST_F(Emulation, BatteryWriteFailureAtResetSaysSoAndKeepsTheSaves) {
    ImageSpec spec{.prg16 = 1, .chr8 = 1, .battery = true};
    spec.code = {{0xC000, {0x4C, 0x00, 0xC0}}};
    openGame(spec);
    // An older file in the save folder that the reset must not read back over the game's RAM.
    namespace fs = std::filesystem;
    const std::string folder = tempDir() + "oldsaves/";
    fs::create_directories(folder);
    emulator().saveDir = folder;
    mem.cpu[0x6000] = 0x11;
    ASSERT_TRUE(writeBatteryFile(emulator()));
    // Then the save folder becomes one that cannot be written.
    emulator().saveDir = tempDir() + "gone/";
    mem.cpu[0x6000] = 0x22;
    act(kActionReset);
    EXPECT_EQ(message().rfind("Reset; Battery Save failed: ", 0), 0u) << message();
    EXPECT_EQ(mem.cpu[0x6000], 0x22);
    // A write that works says only "Reset".
    emulator().saveDir = folder;
    act(kActionReset);
    EXPECT_EQ(message(), "Reset");
    EXPECT_EQ(mem.cpu[0x6000], 0x22);
}

TEST_F(Emulation, StateLoadFailuresSaySoAndLeaveTheMachineAsItWas) {
    ASSERT_TRUE(runner.runFrame());
    const std::string folder = tempDir() + "badstates/";
    std::filesystem::create_directories(folder);
    emulator().rtsDir = folder;
    const std::vector<uint8_t> good = saveStateToBytes();
    ASSERT_FALSE(good.empty());
    std::vector<uint8_t> damaged = good;
    damaged.resize(damaged.size() - 100);
    std::vector<uint8_t> foreign = good;
    foreign[0] = 'X';
    // A state of another board: its block follows the fixed part.
    std::vector<uint8_t> otherBoard = good;
    otherBoard.resize(otherBoard.size() + 64, 0);
    const struct {
        int slot;
        const std::vector<uint8_t>* bytes;  // nullptr: no file
        const char* reason;
    } cases[] = {
        {1, nullptr, "No such file or directory"},
        {2, &damaged, "damaged, or a state of another game"},
        {3, &foreign, "not a save state"},
        {4, &otherBoard, "damaged, or a state of another game"},
    };
    // Something the failed loads must not undo.
    mem.cpu[0x0123] = 0x5A;
    const std::vector<uint8_t> machine = saveStateToBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        emulator().saveSlot = c.slot;
        const std::string name = emulator().saveStateFileName(c.slot);
        std::filesystem::remove(name);
        if (c.bytes) std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes->data()), c.bytes->size());
        act(kActionLoadState);
        // The overlay keeps 99 bytes: the reason comes first so that a cut takes the name's end.
        EXPECT_EQ(message(), (std::string("Real Time Load failed: ") + c.reason + " - " + name).substr(0, 99));
        EXPECT_EQ(saveStateToBytes(), machine);
    }
}

TEST_F(Emulation, ScreenshotTakesTheFirstFreeName) {
    namespace fs = std::filesystem;
    fs::remove_all(emulator().picDir);
    fs::create_directories(emulator().picDir);
    const std::string first = emulator().picDir + "game.png";
    const std::string second = emulator().picDir + "game_1.png";
    EXPECT_EQ(emulator().freeScreenshotFileName(), first);
    std::ofstream(first).put('x');
    EXPECT_EQ(emulator().freeScreenshotFileName(), second);
    std::ofstream(second).put('x');
    EXPECT_EQ(emulator().freeScreenshotFileName(), emulator().picDir + "game_2.png");
    fs::remove(first);
    EXPECT_EQ(emulator().freeScreenshotFileName(), first);

    // The request is served at the next presented frame, with its own message.
    act(kActionScreenshot);
    EXPECT_EQ(emulator().screenshotRequest, 1);
    EXPECT_EQ(runner.log.messageCount, 0u);
    ASSERT_TRUE(runner.runFrame());
    EXPECT_EQ(emulator().screenshotRequest, 0);
    EXPECT_EQ(message(), "Screen Saved to " + first);
}

TEST_F(Emulation, SaveSlotStaysWithinZeroToNineAndAlwaysTells) {
    const struct {
        int32_t from;
        int32_t action;
        int32_t to;
    } cases[] = {{0, kActionSlotUp, 1}, {9, kActionSlotUp, 9}, {5, kActionSlotDown, 4}, {0, kActionSlotDown, 0}};
    for (const auto& c : cases) {
        emulator().saveSlot = c.from;
        const uint32_t before = runner.log.messageCount;
        act(c.action);
        EXPECT_EQ(emulator().saveSlot, c.to);
        EXPECT_EQ(runner.log.messageCount, before + 1);
        EXPECT_EQ(message(), "Real Time Save Slot " + std::to_string(c.to));
    }
}

TEST_F(Emulation, FrameSkipAndCheatMessages) {
    const struct {
        int32_t skip;
        const char* text;
    } skips[] = {{0, "Frame Skip Auto"}, {1, "Frame Skip 0"}, {10, "Frame Skip 9"}};
    for (const auto& s : skips) {
        runner.pacer().frameSkip = s.skip;
        act(kActionFrameSkip);
        EXPECT_EQ(message(), s.text);
        EXPECT_EQ(runner.pacer().frameSkip, s.skip);
    }
    emulator().cheatsEnabled = 0;
    act(kActionCheatSwitch);
    EXPECT_EQ(emulator().cheatsEnabled, 1);
    EXPECT_EQ(message(), "Cheat Enable");
    act(kActionCheatSwitch);
    EXPECT_EQ(emulator().cheatsEnabled, 0);
    EXPECT_EQ(message(), "Cheat Disable");
}

TEST_F(Emulation, WindowActionsArePostedAndFpsDisplayToggles) {
    for (const int32_t code : {kActionScreenMode, kActionCheatEditor, kActionBarcode, kActionRomInfo}) {
        front.lastRequest = 0;
        act(code);
        EXPECT_EQ(front.lastRequest, static_cast<uint32_t>(code));
        EXPECT_EQ(runner.log.windowRequest, static_cast<uint32_t>(code));
    }
    EXPECT_EQ(runner.log.windowRequestCount, 4u);
    EXPECT_EQ(runner.log.messageCount, 0u);
    act(kActionShowFps);
    EXPECT_EQ(runner.log.showFps, 1);
    act(kActionShowFps);
    EXPECT_EQ(runner.log.showFps, 0);
}

TEST_F(Emulation, ResetKeepsCartridgeRamAndRestartsTheFrame) {
    mem.cpu[0x6000] = 0x5A;
    mem.cpu[0x0010] = 0x77;
    state.scanline = 241;
    act(kActionReset);
    EXPECT_EQ(mem.cpu[0x6000], 0x5A);
    EXPECT_EQ(mem.cpu[0x0010], 0x00);
    EXPECT_EQ(state.scanline, 0);
    EXPECT_EQ(message(), "Reset");
}

TEST_F(Emulation, DiskActionsTellTheSideAndTheDrive) {
    act(kActionDiskInsert);
    const std::string first = message();
    act(kActionDiskInsert);
    const std::string second = message();
    // Inserting and ejecting alternate.
    const std::string side = "Disk side " + std::to_string(diskSideNumber());
    EXPECT_NE(first, second);
    for (const std::string& m : {first, second})
        EXPECT_TRUE(m == side + " is inserted" || m == side + " is not inserted") << m;
    // A side change leaves the drive empty.
    act(kActionDiskNext);
    EXPECT_EQ(message(), "Disk side " + std::to_string(diskSideNumber()) + " is not inserted");
    act(kActionDiskPrevious);
    EXPECT_EQ(message(), "Disk side " + std::to_string(diskSideNumber()) + " is not inserted");
}

TEST_F(Emulation, LongMessagesAreCutWithoutSplittingACharacter) {
    front.messagesHandedOut = 0;
    runner.showMessage(std::string(150, 'a'));
    EXPECT_EQ(std::string(runner.log.message), std::string(99, 'a'));
    // 98 ASCII bytes then a 3-byte character that would straddle the limit.
    runner.showMessage(std::string(98, 'b') + "\xE3\x81\x82" + "tail");
    EXPECT_EQ(std::string(runner.log.message), std::string(98, 'b'));
    EXPECT_EQ(front.messagesHandedOut, 2);
}

TEST_F(Emulation, HeldHotKeyActsOnceOnTheThread) {
    InputMap map = defaultInputMap();
    map.hotKeys[kHotSlotUp] = 0x71;
    setInputMap(map);
    setInputSources(true, false);
    keyboardSnapshot[0x71] = 0x80;  // held from before the start
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return front.presentedFrames > 5; }));
    runner.pause();
    EXPECT_EQ(emulator().saveSlot, 1);
    EXPECT_EQ(message(), "Real Time Save Slot 1");
    runner.stop();
}

TEST_F(Emulation, PausedThreadBlocksUntilResumedAndStopsWhilePaused) {
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return front.presentedFrames > 2; }));
    runner.pause();
    ASSERT_EQ(runner.pauseDepth(), 1);
    EXPECT_EQ(state.scanline, 241);  // taken at line 240
    const int framesAtPause = front.presentedFrames;
    const double cpuAtPause = threadCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(front.presentedFrames, framesAtPause);
    // A paused thread waits on the command event: it uses (almost) no CPU time.
    EXPECT_LT(threadCpuMs() - cpuAtPause, 40.0);
    runner.pause();  // pausing again returns at once
    EXPECT_EQ(runner.pauseDepth(), 2);
    // Pauses are counted: the first resume leaves the thread paused.
    runner.resume();
    EXPECT_EQ(runner.pauseDepth(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(front.presentedFrames, framesAtPause);

    runner.resume();
    ASSERT_TRUE(waitUntil([&] { return front.presentedFrames > framesAtPause + 2; }));
    EXPECT_EQ(runner.pauseDepth(), 0);

    runner.pause();
    const int framesAtSecondPause = front.presentedFrames;
    runner.stop();
    EXPECT_FALSE(runner.threadRunning());
    EXPECT_EQ(front.presentedFrames, framesAtSecondPause);  // stopped where it was paused
    runner.resume();
}

TEST_F(Emulation, StopWhileRunningEndsAtLine240) {
    runner.start();
    ASSERT_TRUE(waitUntil([&] { return front.presentedFrames > 2; }));
    runner.stop();
    // The stop is taken at the end of the picture, once the step of line 240 is over: the next
    // line to run is 241.
    EXPECT_EQ(state.scanline, 241);
    EXPECT_EQ(frameEnd, 1);
    EXPECT_FALSE(runner.threadRunning());
    runner.pause();  // no thread: returns at once
    runner.resume();
}

// A game with sound starts its sound output before its thread, so the thread runs from the start;
// a pause asked for before the start holds it once it has begun, and a window that closes right
// after the start is not blocked.
TEST_F(Emulation, ThreadOfAGameWithSoundRunsAndCanBeStoppedRightAway) {
    setAudioDevice(&kFakeDevice);
    fakeDeviceOpens = 0;
    RunnerSettings settings = gameSettings();
    settings.sound = true;
    ImageSpec spec{.prg16 = 1, .chr8 = 1};
    spec.code = {{0xC000, {0x4C, 0x00, 0xC0}}};
    openGame(spec, settings);
    runner.pause();
    runner.start();
    EXPECT_EQ(fakeDeviceOpens, 1);
    EXPECT_EQ(runner.pacer().soundFeedOn, 1);
    // The thread holds by itself: its picture count stops.
    int held = -1;
    bool holds = false;
    for (int i = 0; i < 100 && !holds; ++i) {
        const int before = front.presentedFrames;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        held = front.presentedFrames;
        holds = before > 0 && held == before;
    }
    ASSERT_TRUE(holds);
    EXPECT_EQ(runner.pauseDepth(), 1);
    runner.resume();
    EXPECT_TRUE(waitUntil([&] { return front.presentedFrames > held + 2; }));
    runner.pause();
    const int framesAtPause = front.presentedFrames;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(front.presentedFrames, framesAtPause);
    runner.resume();
    EXPECT_TRUE(waitUntil([&] { return front.presentedFrames > framesAtPause; }));
    runner.stop();

    runner.start();
    runner.stop();
    EXPECT_FALSE(runner.threadRunning());
    runner.close();
    EXPECT_EQ(runner.pacer().soundFeedOn, 0);
    setAudioDevice(nullptr);
    soundSetOutput(0, 44100, 735);
}

// The mapper-0 programs of the shared collection run frame after frame and draw real pictures.
TEST(EmulationGames, MapperZeroGamesDrawPictures) {
    int ran = 0;
    for (const char* name : {"games/spritecans.nes", "games/SimpleParallaxDemo.nes", "games/Duelito.nes"}) {
        const std::string path = testRom(name);
        if (path.empty()) continue;
        SCOPED_TRACE(name);
        for (int i = 0; i < 64; ++i) ColourLut[i] = static_cast<uint8_t>(i);
        FrontEnd front;
        Runner runner(front);
        RunnerSettings settings;
        settings.cheatFile = false;
        settings.skip = {1, 5};
        ASSERT_EQ(runner.open(path, settings), "");
        for (int f = 0; f < 300; ++f) ASSERT_TRUE(runner.runFrame());
        bool seen[256] = {};
        int colours = 0;
        for (int y = 0; y < kFrameBufferRows; ++y)
            for (int x = 8; x < 264; ++x) {
                const uint8_t v = mem.frameBuffer[y * kFrameBufferPitch + x];
                colours += !seen[v];
                seen[v] = true;
            }
        EXPECT_GE(colours, 4) << "a blank or nearly blank picture";
        runner.close();
        ++ran;
    }
    if (ran == 0) GTEST_SKIP() << "shared test ROMs absent";
}
