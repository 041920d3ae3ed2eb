// The runner: the one front door to the machine. It owns a running game and everything around it
// (the emulator record with its folders, the battery and cheat files, the disk BIOS, the sound
// set-up, pacing and the emulation thread), and reaches its caller only through a FrontEnd.
//
//   Runner runner(frontEnd);
//   runner.open(path, settingsFor(configuration, RunnerUse::game));  // "" or why it cannot run
//   runner.start();               // the desktop: the emulation thread paces itself
//   ... runner.pause(); ... runner.resume();   // counted: two pausers need two resumes
//   runner.runFrame();            // or a caller that drives frames itself (CLI, tests, libretro)
//   runner.post(kActionSaveState) // a hot-key action, carried out at the next picture's end
//   auto bytes = runner.snapshot(); runner.restore(bytes.data(), bytes.size());
//   runner.close(&why);           // battery and cheat files written; false when one failed
//
// One machine exists per process (its records are process-wide), so one runner has a game open
// at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "input/pads.h"
#include "input/play_keys.h"
#include "platform/event.h"
#include "runner/actions.h"
#include "runner/pacing.h"
#include "runner/pad_input.h"
#include "runner/rewind.h"
#include "settings/doderid.h"
#include "tools/game_codes.h"

namespace kaplor {

struct Configuration;

// What the runner asks of whoever shows the game. Every call comes from the thread that runs the
// machine (the emulation thread, or the caller of runFrame); an implementation that needs its
// user-interface thread queues the work there and returns. None may pause or stop the runner.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The frame the picture processor has just finished (mem.frameBuffer), at the end of every
    // drawn picture.
    virtual void presentFrame() {}
    // A message for the overlay (at most 99 bytes, UTF-8 never cut inside a character).
    virtual void showMessage(const char* text) {}
    // The frame rate, measured over windows of at least 500 ms.
    virtual void showFps(int32_t framesPerSecond) {}
    // The frame-rate display hot key.
    virtual void toggleFps() {}
    // A hot key that needs a window: kActionScreenMode, kActionCheatEditor, kActionBarcode or
    // kActionRomInfo.
    virtual void requestWindow(uint32_t action) {}
    // The key-down snapshot (Windows virtual-key codes, bit 7 = down) for this frame's poll. The
    // default copies keyboardSnapshot, which headless runs and tests write.
    virtual void readKeyboard(uint8_t keys[256]);
    // Forget every key held (a window switch may have hidden their releases).
    virtual void clearKeyboard();
    // The play state to mark on the picture (PlayMark), whenever it changes.
    virtual void showPlayMark(int mark) {}
};

// What the game window marks on the picture while the play keys act.
enum PlayMark : int { kMarkNone = 0, kMarkPaused = 1, kMarkFastForward = 2, kMarkRewind = 3 };

// What the runner handed out last, whatever the front end did with it; headless runs and tests
// read it. Written on the thread that runs the machine.
struct FrontEndLog {
    char message[100];      // last message, cut to 99 bytes
    uint32_t messageCount;  // messages so far
    uint32_t messageFrame;  // framesRun when the last message was set
    uint32_t windowRequest;  // last window request code
    uint32_t windowRequestCount;
    int32_t fpsValue;  // last frame rate handed out
    int32_t showFps;   // frame-rate display state as toggled by the action
};

// The keyboard of headless runs and tests (FrontEnd::readKeyboard's default source).
extern uint8_t keyboardSnapshot[256];

// The overlay's text for an action that failed: "<action> failed: <reason> - <file>", so the
// reason stays visible when a long file name is cut.
std::string failureMessage(const std::string& action, const std::string& reason, const std::string& file);


// The play features of a runner whose thread shows the game (the game window): the play keys,
// read from the keyboard snapshot and joysticks with the pads at every picture end.
struct PlayOptions {
    bool on = false;
    uint32_t rewindFrames = 0;     // frames the rewind buffer keeps; 0 = no rewind
    int32_t runAhead = 0;          // 0-3
    int32_t fastForwardSpeed = 3;  // 2-4 times, 0 = unpaced
    PlayKeyMap keys = defaultPlayKeys();
    // The joystick inputs of the slot window [0] and of undoing a state load [1] (their keys
    // belong to the window): a press asks the front end for kActionSlotWindow or kActionUndoLoad.
    int32_t slotJoysticks[2] = {};
    int32_t slotJoyCodes[2] = {};
    bool operator==(const PlayOptions&) const = default;
};

// What a runner is opened for.
enum class RunnerUse { game, preview, tune, headless };

// A frame-skip setting: mode 0 automatic or N = draw one frame in N, and the most frames skipped
// in a row in automatic mode.
struct FrameSkipPair {
    int32_t mode = 0;
    int32_t maximum = 5;
    bool operator==(const FrameSkipPair&) const = default;
};

// The machine a game runs on: the line-stepped machine (classic, the default) or
// the cycle-exact one (accurate/accurate.h). A board the accurate machine cannot run keeps its
// game on the classic machine, with a message saying why.
enum class MachineChoice : int32_t { classic = 0, accurate = 1 };

// Everything the runner needs to open a game, as plain values.
struct RunnerSettings {
    RunnerUse use = RunnerUse::headless;
    // Folders, every one ending with '/' (or empty).
    std::string programDir, romDir, saveDir, rtsDir, cheatDir, picDir;
    // The disk BIOS file; "" = none (disk images are then refused).
    std::string biosPath;
    bool batteryFiles = true;  // read the battery file at resets, write it at close and Reset
    bool cheatFile = true;     // read the game's cheat file at open, write it at close
    bool cheatsEnabled = false;
    int32_t screenshotTall = 0;  // screenshots 256 x 240 instead of 256 x 224
    FrameSkipPair skip{1, 5};     // the frame skip of the window the game opens in
    bool sound = false;
    int32_t soundEngine = 0;  // 0 engine 1, 1 engine 2
    int32_t soundEffect = 1;
    int32_t soundRate = 44100;
    int32_t chunkSamples = 735;
    bool sprites8 = false;  // sprite and background limits of the picture processor
    bool display8 = false;
    bool keyboard = false;  // input sources polled at the end of each picture
    bool joystick = false;
    InputMap inputMap = defaultInputMap();
    PlayOptions play;
    MachineChoice machine = MachineChoice::classic;
    bool mmc3RevisionA = false;  // the accurate machine's MMC3 counter: revision A instead of B
    bool operator==(const RunnerSettings&) const = default;
};

// The runner's settings for `use` from the program's configuration: folders, BIOS, frame skip
// (window mode), sound, renderer limits, input and cheats as each use needs them. Headless takes
// the configuration's folders and renderer limits, draws every frame and plays no sound.
RunnerSettings settingsFor(const Configuration& configuration, RunnerUse use);

class Runner {
public:
    explicit Runner(FrontEnd& frontEnd);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Loads `path` (image, catalogue fix-ups, cheats and game codes, BIOS, voice samples, battery
    // file) and resets the machine into it, sound set up as `settings` say. Returns "" on success,
    // else the sentence of gameImageProblem (nothing stays loaded then). A game already open is
    // closed first. With RunnerUse::tune the file is an NSF tune, loaded into the NSF player with its
    // starting song (nsf/nsf_player.h controls the songs); start() then plays it on the player's
    // thread, and frames, actions and snapshots do not apply.
    std::string open(const std::string& path, const RunnerSettings& settings);
    // Stops the thread, stops sound and writes the battery, cheat and game code files, then frees
    // the machine. False when a file could not be written (the reason, with the file name, in *why).
    bool close(std::string* why = nullptr);
    bool isOpen() const { return open_; }
    bool isTune() const { return tune_; }
    // The machine the open game runs on (accurate only when asked for and its board allows).
    MachineChoice machine() const { return accurate_ ? MachineChoice::accurate : MachineChoice::classic; }

    // Starts the emulation thread and pacing (the desktop). The thread runs until close or stop.
    void start();
    // Ends the thread; the game stays loaded.
    void stop();
    bool threadRunning() const { return thread_.joinable(); }
    // Counted pause: the first pause stops the thread at the end of a picture (and the sound
    // output) and waits until it has; every pause needs its resume, and the last resume lets it
    // go on. Without a thread they only count.
    void pause();
    void resume();
    int pauseDepth() const { return pauseDepth_; }

    // Runs the machine to the end of the next picture on the calling thread (no thread may run).
    // False when nothing is open. The pads come from the input sources of the settings.
    bool runFrame();
    // The same with the pads given: the game reads `input` from this picture's end on, in place of
    // what the sources say (hot keys of an open keyboard source still fire).
    bool runFrame(const PadInput& input);
    // Run-ahead: from the machine as it is, runs `frames` more frames with `input` and goes back
    // (snapshot and restore), so the frame buffer shows the picture `frames` frames ahead while
    // the machine stays where it was. Sound written ahead is undone with the machine; render this
    // frame's sound before. False when nothing ran.
    bool runAhead(const PadInput& input, int frames);
    // Hands a hot-key action (runner/actions.h) to the machine: carried out at the end of the next
    // picture, as a hot key is.
    void post(int32_t action);
    // Carries out `action` now on the calling thread (no thread may run).
    void perform(int32_t action);

    // The whole machine as bytes (the save-state format followed by what a state file leaves out:
    // sound, scheduler and pad state), and putting it back. Restore checks the bytes first and
    // leaves the machine as it was when they do not fit (false, the reason in *why).
    std::vector<uint8_t> snapshot() const;
    bool restore(const uint8_t* data, size_t size, std::string* why = nullptr);
    // The largest snapshot the open game can ever give: what it gives now plus what may grow (the
    // sound's buffers, a barcode, written disk bytes). 0 when nothing (or a tune) is open.
    size_t snapshotSizeLimit() const;

    // Frame skip of the window the game shows in (a full-screen switch changes it).
    void setFrameSkip(const FrameSkipPair& skip);

    // Game Genie and raw codes of the open game: ROM codes patch it at once, RAM codes are written
    // at the end of every picture; closing the game takes them away (ROM bytes put back first).
    GameCodeSet& codes() { return codes_; }

    // State slots 0-9, as the save and load hot keys use them (the same files and messages), on
    // the thread that runs the machine or while it is paused. A saved state gets the picture on
    // show beside it (persist/state_picture.h). A load that succeeds keeps the machine from before
    // it in memory: undoLoad puts that back, once. False when nothing was saved, loaded or undone.
    bool saveState(int32_t slot);
    bool loadState(int32_t slot);
    bool canUndoLoad() const { return !beforeLoad_.empty(); }
    bool undoLoad();

    DODERID& emulator() { return emu_; }
    const DODERID& emulator() const { return emu_; }
    const RunnerSettings& settings() const { return settings_; }
    FramePacer& pacer() { return pacer_; }
    FrontEndLog log{};

    // Hands a message to the front end and the log (cut to 99 bytes without splitting a UTF-8
    // sequence).
    void showMessage(const std::string& text);

private:
    enum Command : int32_t { kCommandStop = 1, kCommandPause = 2, kCommandResume = 3 };
    // Request bits of a pass beyond the machine's interrupt bits.
    static constexpr int kRequestStop = 4;
    static constexpr int kRequestAction = 8;

    std::string openTune(const std::string& path);
    bool pass();
    int pictureEnd();
    bool playStep();
    bool holdWhile(uint32_t key, bool toggled);
    void slotInputs();
    void aheadFrame(const PadInput& pads);
    void aheadFrames(const PadInput& pads, int frames);
    void setPlayMark(int mark);
    bool waitWhilePaused();
    void presentedFrame();
    void performActions(int32_t action);
    void resetMachineAndFront();
    void sendCommand(int32_t command);
    void postWindowRequest(uint32_t code);
    void threadBody();

    FrontEnd& front_;
    DODERID emu_;
    RunnerSettings settings_;
    FramePacer pacer_;
    GameCodeSet codes_;
    // The machine before the last state load (a snapshot), until it is undone or the game closes.
    std::vector<uint8_t> beforeLoad_;
    bool open_ = false;
    bool tune_ = false;
    bool soundStarted_ = false;
    bool accurate_ = false;
    int pauseDepth_ = 0;
    // Play state (the emulation thread's): the keys of this picture end, the play keys held at
    // the last one, pause, fast-forward toggle, rewind, and the pads of a frame run again.
    uint8_t keysNow_[256] = {};
    uint32_t playHeld_ = 0;
    uint32_t slotHeld_ = 0;
    bool playPaused_ = false;
    bool fastToggled_ = false;
    bool rewinding_ = false;
    bool skipPush_ = false;
    int playMark_ = kMarkNone;
    PadInput replayPads_{};
    RewindBuffer rewind_;
    // The pads of runFrame(input) while it runs; null otherwise.
    const PadInput* givenPads_ = nullptr;
    // The pending hot-key action, one bit; each writer replaces the whole word.
    int32_t actionWord_ = 0;
    std::atomic<int32_t> posted_{0};
    std::thread thread_;
    AutoResetEvent commandEvent_;
    AutoResetEvent pausedEvent_;
    std::atomic<int32_t> command_{0};
    std::atomic<bool> paused_{false};
    std::atomic<bool> running_{false};
};

}  // namespace kaplor
