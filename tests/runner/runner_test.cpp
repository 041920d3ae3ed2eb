// The runner: settings from the configuration, the counted pause, frame-by-frame runs against the
// threaded path, and in-memory snapshots.
#include "runner/runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/machine.h"
#include "core/pad_port.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "input/input_settings.h"
#include "nsf/nsf_player.h"
#include "runner/actions.h"
#include "settings/config.h"
#include "sound/sound.h"
#include "support/test_image.h"
#include "video/palette.h"

namespace kaplor {
namespace {

const char* const kDemoPath = KAPLOR_ASSET_DIR "/demo.nes";

uint32_t pictureCrc() { return crc32Of(mem.frameBuffer, kFrameBufferSize); }

// Records the CRC of every presented picture and every window request.
class RecordingFrontEnd : public FrontEnd {
public:
    void presentFrame() override {
        std::lock_guard<std::mutex> lock(mutex);
        crcs.push_back(pictureCrc());
        presented.fetch_add(1);
    }
    void requestWindow(uint32_t action) override { requests.push_back(action); }
    std::vector<uint32_t> snapshotCrcs() {
        std::lock_guard<std::mutex> lock(mutex);
        return crcs;
    }
    std::mutex mutex;
    std::vector<uint32_t> crcs;
    std::atomic<uint32_t> presented{0};
    std::vector<uint32_t> requests;
};

RunnerSettings quietSettings() {
    // Without a display the frame buffer holds plain colour numbers of a direct-colour table.
    installDirectPalette(7, {0xFF0000, 0x00FF00, 0x0000FF, 32});
    RunnerSettings s;
    s.batteryFiles = false;
    s.cheatFile = false;
    s.skip = {1, 5};
    return s;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// --- settingsFor ---------------------------------------------------------------------------------

TEST(RunnerSettingsFor, EachUseTakesItsOwnPartOfTheConfiguration) {
    Configuration cfg;
    cfg.romDir = "/roms/";
    cfg.saveDir = "/save/";
    cfg.rtsDir = "/rts/";
    cfg.cheatDir = "/cht/";
    cfg.picDir = "/pic/";
    cfg.windowFrameSkipMode = 1;
    cfg.windowFixFrameSkip = 2;
    cfg.windowMaxFrameSkip = 7;
    cfg.fullscreenFrameSkipMode = 0;
    cfg.fullscreenMaxFrameSkip = 9;
    cfg.previewFrameSkipMode = 1;
    cfg.previewFixFrameSkip = 3;
    cfg.previewMaxFrameSkip = 4;
    cfg.previewSprites8 = 1;
    cfg.previewDisplay8 = 0;
    cfg.sprites8 = 0;
    cfg.display8 = 1;
    cfg.soundEnable = 1;
    cfg.soundFrequency = 22050;
    cfg.soundBufferSize = 2;
    cfg.soundEngineMode = 1;
    cfg.soundEffect = 2;
    cfg.nsfSoundFrequency = 22050;
    cfg.nsfSoundEngineMode = 0;
    cfg.nsfSoundEffect = 1;
    cfg.cheatEnable = 1;
    cfg.screenShotFormat = 1;
    cfg.keyboard[0].key[0] = 'X';

    struct Case {
        const char* name;
        RunnerUse use;
        int defaultScreenMode;
        FrameSkipPair skip;
        bool sound;
        int32_t rate;
        int32_t chunk;
        int32_t engine;
        int32_t effect;
        bool sprites8;
        bool display8;
        bool input;
        bool cheatFile;
        bool cheatsOn;
        bool battery;
    };
    const Case cases[] = {
        // name              use                 full  skip    sound rate   chunk              eng eff s8     d8     input  cht    on     bat
        {"game in a window", RunnerUse::game, 0, {3, 7}, true, 22050, chunkSamplesFor(22050, 2), 1, 2, false, true, true, true, true, true},
        {"game full screen", RunnerUse::game, 1, {0, 9}, true, 22050, chunkSamplesFor(22050, 2), 1, 2, false, true, true, true, true, true},
        {"preview", RunnerUse::preview, 0, {4, 4}, false, 44100, 735, 0, 1, true, false, false, false, false, true},
        {"tune", RunnerUse::tune, 0, {1, 5}, true, 22050, 368, 0, 1, false, false, false, false, false, false},
        {"headless", RunnerUse::headless, 0, {1, 5}, false, 44100, 735, 0, 1, false, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cfg.defaultScreenMode = c.defaultScreenMode;
        const RunnerSettings s = settingsFor(cfg, c.use);
        EXPECT_EQ(s.use, c.use);
        EXPECT_EQ(s.romDir, "/roms/");
        EXPECT_EQ(s.saveDir, "/save/");
        EXPECT_EQ(s.rtsDir, "/rts/");
        EXPECT_EQ(s.cheatDir, "/cht/");
        EXPECT_EQ(s.picDir, "/pic/");
        EXPECT_EQ(s.skip, c.skip);
        EXPECT_EQ(s.sound, c.sound);
        EXPECT_EQ(s.soundRate, c.rate);
        EXPECT_EQ(s.chunkSamples, c.chunk);
        EXPECT_EQ(s.soundEngine, c.engine);
        EXPECT_EQ(s.soundEffect, c.effect);
        EXPECT_EQ(s.sprites8, c.sprites8);
        EXPECT_EQ(s.display8, c.display8);
        EXPECT_EQ(s.keyboard, c.input);
        EXPECT_EQ(s.joystick, c.input);
        EXPECT_EQ(s.cheatFile, c.cheatFile);
        EXPECT_EQ(s.cheatsEnabled, c.cheatsOn);
        EXPECT_EQ(s.batteryFiles, c.battery);
        if (c.input) {
            EXPECT_EQ(s.inputMap, inputMapFromConfiguration(cfg));
        } else {
            EXPECT_EQ(s.inputMap, defaultInputMap());
        }
    }
}

TEST(RunnerSettingsFor, GameWithoutSoundKeepsTheSilentOutput) {
    Configuration cfg;
    cfg.soundEnable = 0;
    cfg.soundFrequency = 22050;
    const RunnerSettings s = settingsFor(cfg, RunnerUse::game);
    EXPECT_FALSE(s.sound);
    EXPECT_EQ(s.soundRate, 44100);
    EXPECT_EQ(s.chunkSamples, 735);
}

// --- open and close --------------------------------------------------------------------------------

TEST(Runner, OpenRefusesWithTheSentenceAndLeavesNothingLoaded) {
    RecordingFrontEnd front;
    Runner runner(front);
    test::ImageSpec spec;
    spec.mapper = 100;  // no such board
    const std::string path = test::writeTempFile("unsupported.nes", test::buildImage(spec));
    EXPECT_EQ(runner.open(path, quietSettings()), "mapper 100 is not supported");
    EXPECT_FALSE(runner.isOpen());
    EXPECT_EQ(mem.cpu, nullptr);
    EXPECT_FALSE(runner.runFrame());
    EXPECT_EQ(runner.open(test::tempDir() + "/missing.nes", quietSettings()), "not a game image");
}

// --- frame by frame against the thread --------------------------------------------------------------

TEST(Runner, FramesRunOneByOneMatchTheThreadedPath) {
    constexpr size_t kFrames = 90;
    std::vector<uint32_t> stepped;
    {
        RecordingFrontEnd front;
        Runner runner(front);
        ASSERT_EQ(runner.open(kDemoPath, quietSettings()), "");
        for (size_t f = 0; f < kFrames; ++f) ASSERT_TRUE(runner.runFrame());
        stepped = front.snapshotCrcs();
        runner.close();
    }
    ASSERT_EQ(stepped.size(), kFrames);

    RecordingFrontEnd front;
    Runner runner(front);
    ASSERT_EQ(runner.open(kDemoPath, quietSettings()), "");
    runner.start();
    ASSERT_TRUE(waitFor([&] { return front.presented.load() >= kFrames; }));
    runner.stop();
    std::vector<uint32_t> threaded = front.snapshotCrcs();
    ASSERT_GE(threaded.size(), kFrames);
    threaded.resize(kFrames);
    EXPECT_EQ(threaded, stepped);
    // The pictures change over the run, so equal lists say something.
    EXPECT_NE(stepped.front(), stepped.back());
}

// --- pads handed in by the caller --------------------------------------------------------------------

TEST(Runner, PadsHandedInPlayAsTheSameButtonsOnTheKeyboard) {
    // The demo reacts to Start and the directions; the same presses must give the same pictures
    // whether they arrive through the key map or straight from the caller.
    constexpr int kFrames = 150;
    auto buttonsAt = [](int frame) -> uint8_t {
        if (frame >= 20 && frame < 24) return 1 << kButtonStart;
        if (frame >= 40 && frame < 90) return 1 << kButtonRight;
        if (frame >= 100 && frame < 130) return (1 << kButtonUp) | (1 << kButtonA);
        return 0;
    };
    constexpr uint8_t kFirstKey = 0x41;
    std::vector<uint32_t> keyed;
    {
        RecordingFrontEnd front;
        front.clearKeyboard();
        Runner runner(front);
        RunnerSettings s = quietSettings();
        s.keyboard = true;
        for (int b = 0; b < kPadButtons; ++b) s.inputMap.padKeys[0][b] = static_cast<uint8_t>(kFirstKey + b);
        ASSERT_EQ(runner.open(kDemoPath, s), "");
        for (int f = 0; f < kFrames; ++f) {
            for (int b = 0; b < kPadButtons; ++b) keyboardSnapshot[kFirstKey + b] = (buttonsAt(f) >> b) & 1 ? 0x80 : 0;
            ASSERT_TRUE(runner.runFrame());
        }
        front.clearKeyboard();
        keyed = front.snapshotCrcs();
        runner.close();
    }
    RecordingFrontEnd front;
    Runner runner(front);
    ASSERT_EQ(runner.open(kDemoPath, quietSettings()), "");
    for (int f = 0; f < kFrames; ++f) {
        PadInput input;
        input.pads[0] = buttonsAt(f);
        ASSERT_TRUE(runner.runFrame(input));
        EXPECT_EQ(padButtons[0], input.pads[0]);
    }
    EXPECT_EQ(front.snapshotCrcs(), keyed);
    runner.close();
    // The presses change what the demo draws, so the comparison says something.
    RecordingFrontEnd idle;
    Runner untouched(idle);
    ASSERT_EQ(untouched.open(kDemoPath, quietSettings()), "");
    for (int f = 0; f < kFrames; ++f) ASSERT_TRUE(untouched.runFrame(PadInput{}));
    EXPECT_NE(idle.snapshotCrcs(), keyed);
    untouched.close();
    ASSERT_EQ(runner.open(kDemoPath, quietSettings()), "");
    ASSERT_TRUE(runner.runFrame(PadInput{{0xFF, 0, 0, 0}}));
    // Without pads handed in, the sources (none here) hold again at the next picture's end.
    ASSERT_TRUE(runner.runFrame());
    EXPECT_EQ(padButtons[0], 0);
    runner.close();
}

// --- the counted pause ----------------------------------------------------------------------------

TEST(Runner, TwoPausersNeedTwoResumes) {
    RecordingFrontEnd front;
    Runner runner(front);
    ASSERT_EQ(runner.open(kDemoPath, quietSettings()), "");
    runner.start();
    ASSERT_TRUE(waitFor([&] { return front.presented.load() >= 5; }));

    runner.pause();  // the first pauser waits until the thread holds
    runner.pause();  // a window opened from inside the first pause
    EXPECT_EQ(runner.pauseDepth(), 2);
    const uint32_t held = framesRun;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(framesRun, held);

    runner.resume();  // the inner one is done; the outer still holds the game
    EXPECT_EQ(runner.pauseDepth(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(framesRun, held);

    runner.resume();
    EXPECT_EQ(runner.pauseDepth(), 0);
    EXPECT_TRUE(waitFor([&] { return framesRun > held + 3; }));

    // A resume without a pause does not go below zero or disturb the next pause.
    runner.resume();
    EXPECT_EQ(runner.pauseDepth(), 0);
    runner.pause();
    const uint32_t again = framesRun;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(framesRun, again);
    runner.resume();
    runner.close();
}

// --- actions and window requests ----------------------------------------------------------------------

TEST(Runner, PostedActionsAreCarriedOutAtTheEndOfThePicture) {
    RecordingFrontEnd front;
    Runner runner(front);
    ASSERT_EQ(runner.open(kDemoPath, quietSettings()), "");
    ASSERT_TRUE(runner.runFrame());
    runner.post(kActionSlotUp);
    EXPECT_EQ(runner.emulator().saveSlot, 0);
    ASSERT_TRUE(runner.runFrame());
    EXPECT_EQ(runner.emulator().saveSlot, 1);
    EXPECT_STREQ(runner.log.message, "Real Time Save Slot 1");

    // Window requests go to the front end, and only there.
    for (int32_t code : {kActionScreenMode, kActionCheatEditor, kActionBarcode, kActionRomInfo}) {
        runner.post(code);
        ASSERT_TRUE(runner.runFrame());
    }
    EXPECT_EQ(front.requests,
              (std::vector<uint32_t>{kActionScreenMode, kActionCheatEditor, kActionBarcode, kActionRomInfo}));
    EXPECT_EQ(runner.log.windowRequestCount, 4u);
    runner.close();
}

// A hot key and a posted action at one picture end are both carried out, and an action posted
// as a pause arrives is carried out when the game resumes: none is dropped for another.
TEST(Runner, ActionsMeetingAtOnePictureEndAreAllCarriedOut) {
    {
        RecordingFrontEnd front;
        front.clearKeyboard();
        Runner runner(front);
        RunnerSettings s = quietSettings();
        s.keyboard = true;
        s.inputMap.hotKeys[kHotSlotUp] = 'U';
        ASSERT_EQ(runner.open(kDemoPath, s), "");
        ASSERT_TRUE(runner.runFrame());
        const int32_t cheats = runner.emulator().cheatsEnabled;
        keyboardSnapshot['U'] = 0x80;
        runner.post(kActionCheatSwitch);
        ASSERT_TRUE(runner.runFrame());
        front.clearKeyboard();
        EXPECT_EQ(runner.emulator().saveSlot, 1) << "the hot key";
        EXPECT_NE(runner.emulator().cheatsEnabled, cheats) << "the posted action";
        runner.close();
    }

    // The emulation thread is held inside a picture end's keyboard read while the action is
    // posted and the pause asked for, so both meet at that picture end.
    struct GatedFrontEnd : RecordingFrontEnd {
        void readKeyboard(uint8_t keys[256]) override {
            if (gate.load()) {
                inside = true;
                while (gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            FrontEnd::readKeyboard(keys);
        }
        std::atomic<bool> gate{false}, inside{false};
    } front;
    Runner runner(front);
    ASSERT_EQ(runner.open(kDemoPath, quietSettings()), "");
    runner.start();
    ASSERT_TRUE(waitFor([&] { return front.presented.load() >= 3; }));
    front.gate = true;
    ASSERT_TRUE(waitFor([&] { return front.inside.load(); }));
    runner.post(kActionSlotUp);
    std::thread pauser([&] { runner.pause(); });
    // The pause command is sent before the pauser waits; give it the moment it needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    front.gate = false;
    pauser.join();
    const uint32_t shown = front.presented.load();
    runner.resume();
    ASSERT_TRUE(waitFor([&] { return front.presented.load() >= shown + 3; }));
    runner.pause();
    EXPECT_EQ(runner.emulator().saveSlot, 1);
    EXPECT_STREQ(runner.log.message, "Real Time Save Slot 1");
    runner.resume();
    runner.close();
}

// --- tunes --------------------------------------------------------------------------------------------

// A tune of two songs whose init routine stores the song number at $0200 and whose play routine
// counts its calls at $0201.
std::vector<uint8_t> tinyTune() {
    std::vector<uint8_t> f(128, 0);
    const char magic[] = "NESM\x1A";
    std::copy(magic, magic + 5, f.begin());
    f[5] = 1;     // version
    f[6] = 2;     // songs
    f[7] = 2;     // starting song
    f[8] = 0x00;  // load $8000
    f[9] = 0x80;
    f[0x0A] = 0x00;  // init $8000
    f[0x0B] = 0x80;
    f[0x0C] = 0x04;  // play $8004
    f[0x0D] = 0x80;
    const char name[] = "Tiny";
    std::copy(name, name + 4, f.begin() + 0x0E);
    // init: STA $0200; RTS    play: INC $0201; RTS
    const uint8_t code[] = {0x8D, 0x00, 0x02, 0x60, 0xEE, 0x01, 0x02, 0x60};
    f.insert(f.end(), code, code + sizeof code);
    return f;
}

TEST(Runner, ATuneOpensInTheNsfPlayerAndTakesNoFrames) {
    FrontEnd front;
    Runner runner(front);
    RunnerSettings s = quietSettings();
    s.use = RunnerUse::tune;
    s.sound = true;
    s.soundRate = 22050;
    const std::string path = test::writeTempFile("tiny.nsf", tinyTune());
    ASSERT_EQ(runner.open(path, s), "");
    EXPECT_TRUE(runner.isTune());
    EXPECT_TRUE(nsfTune().loaded);
    EXPECT_EQ(nsfTune().header.name, "Tiny");
    EXPECT_EQ(nsfTune().currentSong.load(), 2);
    EXPECT_EQ(samplesPerChunk, 368);
    // The tune's chunks come from the player; the game's door stays shut.
    std::vector<int16_t> pcm;
    EXPECT_TRUE(nsfRenderChunk(pcm));
    EXPECT_EQ(pcm.size(), 368u);
    EXPECT_FALSE(runner.runFrame());
    EXPECT_TRUE(runner.snapshot().empty());
    runner.close();
    EXPECT_FALSE(nsfTune().loaded);
    EXPECT_FALSE(runner.isOpen());

    // A game image is not a tune.
    EXPECT_EQ(runner.open(kDemoPath, s), "not an NSF tune");
    EXPECT_FALSE(runner.isOpen());
    EXPECT_FALSE(nsfTune().loaded);
}

// --- snapshots ------------------------------------------------------------------------------------

TEST(Runner, SnapshotRestoreGivesTheSameFramesAndSound) {
    RecordingFrontEnd front;
    Runner runner(front);
    RunnerSettings s = quietSettings();
    s.sound = true;
    ASSERT_EQ(runner.open(kDemoPath, s), "");
    for (int f = 0; f < 120; ++f) ASSERT_TRUE(runner.runFrame());

    auto play = [&](std::vector<uint32_t>& crcs, std::vector<int16_t>& audio) {
        for (int f = 0; f < 60; ++f) {
            ASSERT_TRUE(runner.runFrame());
            crcs.push_back(pictureCrc());
            soundRenderFrameChunk(audio);
        }
    };
    const std::vector<uint8_t> snap = runner.snapshot();
    ASSERT_FALSE(snap.empty());
    std::vector<uint32_t> firstCrcs, secondCrcs;
    std::vector<int16_t> firstAudio, secondAudio;
    play(firstCrcs, firstAudio);
    std::string why;
    ASSERT_TRUE(runner.restore(snap.data(), snap.size(), &why)) << why;
    play(secondCrcs, secondAudio);
    EXPECT_EQ(secondCrcs, firstCrcs);
    EXPECT_EQ(secondAudio, firstAudio);
    bool anySound = false;
    for (int16_t v : firstAudio) anySound = anySound || v != firstAudio.front();
    EXPECT_TRUE(anySound) << "the demo plays a tune: the comparison must cover real samples";

    // Damaged snapshots leave the machine as it is.
    const std::vector<uint8_t> before = runner.snapshot();
    std::vector<uint8_t> cut(snap.begin(), snap.end() - 1);
    std::vector<uint8_t> wrongLength = snap;
    wrongLength[wrongLength.size() - 8] ^= 0x40;
    for (const auto* bad : {&cut, &wrongLength}) {
        EXPECT_FALSE(runner.restore(bad->data(), bad->size(), &why));
        EXPECT_EQ(runner.snapshot(), before);
    }
    runner.close();
}

}  // namespace
}  // namespace kaplor
