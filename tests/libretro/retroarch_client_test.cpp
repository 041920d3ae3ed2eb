// The core in a real front end: RetroArch runs the demo for 300 frames under a virtual X server
// and takes a screenshot of the core's own picture, which must equal kaplor-cli's picture of the
// same frame. Skipped when RetroArch (or xvfb-run, dbus-run-session) is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/cli_runner.h"
#include "support/png_info.h"
#include "support/test_image.h"

using namespace kaplor::test;

namespace {

bool installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(RetroArchClient, ShowsTheDemoAsKaplorCliDoes) {
    for (const char* program : {"retroarch", "xvfb-run", "dbus-run-session"})
        if (!installed(program)) GTEST_SKIP() << program << " is not installed";
    const std::string dir = tempDir() + "retroarch/";
    std::filesystem::remove_all(dir);
    for (const char* sub : {"home", "system", "saves", "states", "shots", "info"})
        std::filesystem::create_directories(dir + sub);
    // A configuration of the test's own: no sound device, no menu, no joysticks, and screenshots
    // of the core's frame rather than of the scaled window.
    {
        std::ofstream cfg(dir + "retroarch.cfg");
        cfg << "audio_driver = \"null\"\naudio_enable = \"false\"\nvideo_driver = \"gl\"\nvideo_vsync = \"false\"\n"
               "video_threaded = \"false\"\nvideo_gpu_screenshot = \"false\"\nvideo_font_enable = \"false\"\n"
               "input_driver = \"x\"\njoypad_driver = \"null\"\nmenu_driver = \"rgui\"\nconfig_save_on_exit = \"false\"\n"
               "pause_nonactive = \"false\"\n";
        for (const char* sub : {"system", "saves", "states", "shots", "info"}) {
            const std::string key = std::string(sub) == "system"   ? "system_directory"
                                    : std::string(sub) == "saves"  ? "savefile_directory"
                                    : std::string(sub) == "states" ? "savestate_directory"
                                    : std::string(sub) == "shots"  ? "screenshot_directory"
                                                                   : "libretro_info_path";
            cfg << key << " = \"" << dir << sub << "\"\n";
        }
    }
    const std::string demo = std::string(KAPLOR_ASSET_DIR) + "/demo.nes";
    const std::string shot = dir + "shot.png";
    // A core built with AddressSanitizer needs its runtime loaded first in an uninstrumented host.
    std::string preload;
#ifdef KAPLOR_ASAN_RUNTIME
    preload = "LD_PRELOAD=" KAPLOR_ASAN_RUNTIME " ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 ";
#endif
    const std::string command = "cd " + dir + " && HOME=" + dir + "home XDG_CONFIG_HOME=" + dir +
                                "home timeout 120 xvfb-run -a -s '-screen 0 640x480x24' dbus-run-session -- env " +
                                preload + "retroarch --config " + dir + "retroarch.cfg -L " KAPLOR_LIBRETRO_PATH " " +
                                demo + " --max-frames=300 --max-frames-ss --max-frames-ss-path=" + shot + " >" + dir +
                                "log.txt 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream logFile(dir + "log.txt");
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << log;
    const PngInfo picture = readPng(shot);
    ASSERT_TRUE(picture.valid) << log;

    const std::string reference = dir + "reference.png";
    const CliResult r = runCli("run " + demo + " --frames 300 --png " + reference);
    ASSERT_EQ(r.status, 0) << r.err;
    const PngInfo expected = readPng(reference);
    ASSERT_EQ(picture.width, expected.width);
    ASSERT_EQ(picture.height, expected.height);
    size_t differing = 0;
    for (size_t i = 0; i < expected.pixels.size(); ++i) differing += picture.pixels[i] != expected.pixels[i];
    EXPECT_EQ(differing, 0u);
}

}  // namespace
