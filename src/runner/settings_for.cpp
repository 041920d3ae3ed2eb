// The runner's settings from the program's configuration, for each use.
#include "input/input_settings.h"
#include "runner/runner.h"
#include "settings/config.h"
#include "sound/sound.h"

namespace kaplor {

RunnerSettings settingsFor(const Configuration& cfg, RunnerUse use) {
    RunnerSettings s;
    s.use = use;
    s.programDir = programFolder();
    s.romDir = cfg.romDir;
    s.saveDir = cfg.saveDir;
    s.rtsDir = cfg.rtsDir;
    s.cheatDir = cfg.cheatDir;
    s.picDir = cfg.picDir;
    s.biosPath = dataFilePath("disksys.rom", s.programDir);
    s.machine = cfg.machine == 1 ? MachineChoice::accurate : MachineChoice::classic;
    s.mmc3RevisionA = cfg.mmc3RevisionA != 0;
    switch (use) {
    case RunnerUse::game: {
        // The window the game opens in: full screen or a window, each with its frame skip.
        const bool full = cfg.defaultScreenMode != 0;
        s.skip = full ? FrameSkipPair{cfg.fullscreenFrameSkipMode == 0 ? 0 : cfg.fullscreenFixFrameSkip + 1,
                                      cfg.fullscreenMaxFrameSkip}
                      : FrameSkipPair{cfg.windowFrameSkipMode == 0 ? 0 : cfg.windowFixFrameSkip + 1, cfg.windowMaxFrameSkip};
        s.sound = cfg.soundEnable != 0;
        if (s.sound) {
            s.soundEngine = cfg.soundEngineMode;
            s.soundEffect = cfg.soundEffect;
            s.soundRate = cfg.soundFrequency == 44100 ? 44100 : 22050;
            s.chunkSamples = chunkSamplesFor(s.soundRate, cfg.soundBufferSize);
        }
        s.sprites8 = cfg.sprites8 != 0;
        s.display8 = cfg.display8 != 0;
        s.keyboard = s.joystick = true;
        s.inputMap = inputMapFromConfiguration(cfg);
        s.cheatFile = true;
        s.cheatsEnabled = cfg.cheatEnable != 0;
        s.screenshotTall = cfg.screenShotFormat;
        // Rewind, run-ahead, fast-forward and pause in the game window.
        s.play.on = true;
        s.play.rewindFrames = static_cast<uint32_t>(cfg.play.rewindSeconds * 60.0988 + 0.5);
        s.play.runAhead = cfg.play.runAhead;
        s.play.fastForwardSpeed = cfg.play.fastForwardSpeed;
        s.play.keys = cfg.play.keys;
        s.play.slotJoysticks[0] = cfg.slotWindowJoystick;
        s.play.slotJoyCodes[0] = cfg.slotWindowJoyCode;
        s.play.slotJoysticks[1] = cfg.undoLoadJoystick;
        s.play.slotJoyCodes[1] = cfg.undoLoadJoyCode;
        break;
    }
    case RunnerUse::preview:
        // Silent, no input, no cheats: a picture of the game and nothing else.
        s.skip = {cfg.previewFrameSkipMode == 0 ? 0 : cfg.previewFixFrameSkip + 1, cfg.previewMaxFrameSkip};
        s.sprites8 = cfg.previewSprites8 != 0;
        s.display8 = cfg.previewDisplay8 != 0;
        s.cheatFile = false;
        s.screenshotTall = cfg.screenShotFormat;
        break;
    case RunnerUse::tune:
        s.sound = true;
        s.soundEngine = cfg.nsfSoundEngineMode;
        s.soundEffect = cfg.nsfSoundEffect;
        s.soundRate = cfg.nsfSoundFrequency == 22050 ? 22050 : 44100;
        s.chunkSamples = s.soundRate == 22050 ? 368 : 735;
        s.cheatFile = false;
        s.batteryFiles = false;
        break;
    case RunnerUse::headless:
        s.skip = {1, 5};
        s.sprites8 = cfg.sprites8 != 0;
        s.display8 = cfg.display8 != 0;
        s.cheatFile = false;
        s.screenshotTall = cfg.screenShotFormat;
        break;
    }
    return s;
}

}  // namespace kaplor
