// The browser window's own INI section: place, size and recent files through a file and back,
// values out of range, and the recent list's order and length.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/ini_file.h"
#include "settings/browser_settings.h"
#include "settings/config.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

TEST(BrowserSettings, PlaceSizeAndRecentFilesGoThroughTheConfigurationFile) {
    const std::string path = tempDir() + "browser_settings.ini";
    std::remove(path.c_str());
    Configuration cfg;
    ASSERT_TRUE(WriteConfiguration(path, cfg));
    {
        std::ifstream in(path);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(text.find("KAPLOR Browser"), std::string::npos)
            << "a window never placed writes no section";
    }
    cfg.browser.left = 40;
    cfg.browser.top = 30;
    cfg.browser.width = 900;
    cfg.browser.height = 610;
    cfg.browser.maximized = 1;
    cfg.browser.recentFiles = {"/roms/b.nes", "/roms/a.zip#inner/x.nes", "/roms/\xe3\x81\x82.fds"};
    ASSERT_TRUE(WriteConfiguration(path, cfg));
    Configuration back;
    ReadConfiguration(path, back, "/prog/");
    EXPECT_EQ(back.browser, cfg.browser);

    // A shorter list leaves no older names behind.
    cfg.browser.recentFiles = {"/roms/c.nes"};
    ASSERT_TRUE(WriteConfiguration(path, cfg));
    ReadConfiguration(path, back, "/prog/");
    EXPECT_EQ(back.browser.recentFiles, cfg.browser.recentFiles);
}

TEST(BrowserSettings, ASizeOutOfRangeMeansNeverPlaced) {
    for (const char* size : {"Width=0\nHeight=400", "Width=800\nHeight=-5", "Width=99999\nHeight=400"}) {
        const std::string path = tempDir() + "browser_bad.ini";
        std::ofstream(path) << "[KAPLOR Browser]\nLeft=10\nTop=10\n" << size << "\n";
        BrowserSettings b;
        readBrowserSettings(iniLoad(path), b);
        EXPECT_EQ(b.width, 0) << size;
        EXPECT_EQ(b.left, 0) << size;
    }
}

TEST(BrowserSettings, TheRecentListPutsTheNewestFirstOnceAndKeepsTen) {
    std::vector<std::string> list;
    for (int i = 0; i < 12; ++i)
        rememberRecentFile(list, "/r/" + std::to_string(i) + ".nes");
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), "/r/11.nes");
    EXPECT_EQ(list.back(), "/r/2.nes");
    rememberRecentFile(list, "/r/5.nes");
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0], "/r/5.nes");
    EXPECT_EQ(std::count(list.begin(), list.end(), "/r/5.nes"), 1);
    EXPECT_EQ(list[1], "/r/11.nes");
    rememberRecentFile(list, "");
    EXPECT_EQ(list[0], "/r/5.nes");
}
