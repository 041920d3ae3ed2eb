// The play settings in their own INI section: defaults, a round trip through the file, values out
// of range falling back, and the configuration carrying them.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/ini_file.h"
#include "settings/config.h"
#include "settings/play_settings.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

TEST(PlaySettings, RoundTripAndFallbacks) {
    const PlaySettings defaults;
    EXPECT_EQ(defaults.rewindSeconds, 60);
    EXPECT_EQ(defaults.runAhead, 0);
    EXPECT_EQ(defaults.fastForwardSpeed, 3);
    EXPECT_EQ(defaults.pauseInBackground, 1);
    EXPECT_EQ(defaults.keys.keys[kPlayRewind], 0x08);
    EXPECT_EQ(defaults.keys.keys[kPlayFastForward], 0x09);
    EXPECT_EQ(defaults.keys.keys[kPlayPause], 0x13);
    EXPECT_EQ(defaults.keys.keys[kPlayFrameAdvance], 0xDC);

    PlaySettings chosen;
    chosen.rewindSeconds = 15;
    chosen.runAhead = 2;
    chosen.fastForwardSpeed = 0;
    chosen.pauseInBackground = 0;
    chosen.keys.keys[kPlayRewind] = 'R';
    chosen.keys.joysticks[kPlayPause] = 1;
    chosen.keys.joyCodes[kPlayPause] = 20;
    IniDocument doc;
    writePlaySettings(doc, chosen);
    const std::string path = tempDir() + "play.ini";
    ASSERT_TRUE(iniSave(doc, path));
    PlaySettings back;
    readPlaySettings(iniLoad(path), back);
    EXPECT_EQ(back, chosen);

    // Out of range: each value falls back to its default.
    std::ofstream(path) << "[KAPLOR Play]\nRewind Seconds=-4\nRun Ahead=9\nFast Forward Speed=7\n"
                           "Rewind Key=300\nPause Joystick Input=99\n";
    PlaySettings odd;
    readPlaySettings(iniLoad(path), odd);
    EXPECT_EQ(odd.rewindSeconds, 60);
    EXPECT_EQ(odd.runAhead, 0);
    EXPECT_EQ(odd.fastForwardSpeed, 3);
    EXPECT_EQ(odd.keys.keys[kPlayRewind], 0);
    EXPECT_EQ(odd.keys.joyCodes[kPlayPause], 0);

    // The configuration file carries them with everything else.
    Configuration cfg;
    cfg.play = chosen;
    const std::string ini = tempDir() + "play_config.ini";
    ASSERT_TRUE(WriteConfiguration(ini, cfg));
    Configuration read;
    ReadConfiguration(ini, read, tempDir());
    EXPECT_EQ(read.play, chosen);
}

}  // namespace
