#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ini_file.h"
#include "settings/config.h"
#include "support/test_image.h"

using namespace kaplor;
using kaplor::test::tempDir;

namespace {

std::string writeText(const std::string& name, const std::string& text) {
    const std::string path = tempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

int countKeyLines(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.find('=') != std::string::npos) ++n;
    return n;
}

}  // namespace

TEST(Configuration, FirstStartGivesDefaultsAndExitWritesEveryKey) {
    const std::string path = tempDir() + "firstJ.INI";
    std::filesystem::remove(path);
    Configuration cfg;
    cfg.preview = 0;  // anything read must be replaced by the defaults
    ReadConfiguration(path, cfg, "/opt/kaplor/");
    EXPECT_EQ(cfg.preview, 1);
    EXPECT_EQ(cfg.previewFixFrameSkip, 2);
    EXPECT_EQ(cfg.fullscreenColorMode, 8);
    EXPECT_EQ(cfg.soundFrequency, 44100);
    EXPECT_EQ(cfg.paletteNumber, 7);
    EXPECT_EQ(cfg.romDir, "/opt/kaplor/");
    EXPECT_EQ(cfg.picDir, "/opt/kaplor/");
    EXPECT_EQ(cfg.keyboard[3].autoBSpeed, 1);
    EXPECT_EQ(cfg.columnWidth[2], 120);
    EXPECT_EQ(cfg.fontColor, -2147483640);
    EXPECT_EQ(cfg.fontName, "MS PGothic");
    EXPECT_EQ(configurationKeyCount(), 250);

    ASSERT_TRUE(WriteConfiguration(path, cfg));
    EXPECT_EQ(countKeyLines(path), 250);
    const IniDocument doc = iniLoad(path);
    EXPECT_EQ(iniGetText(doc, "Emulation Setting", "Nes Sound Frequency", ""), "44100");
    EXPECT_EQ(iniGetText(doc, "FileList", "Font_Color", ""), "-2147483640");
    EXPECT_EQ(iniGetText(doc, "JoyStickEx", "nFunction19", ""), "0");
    // Nothing but the file itself is left behind.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(tempDir()))
        if (e.path().filename().string().rfind("firstJ.INI", 0) == 0) ++files;
    EXPECT_EQ(files, 1);
}

TEST(Configuration, ValuesAsTheProfileFunctionsReadThem) {
    const std::string path = writeText("valuesJ.INI",
                                       "; kept comment\r\n"
                                       "[emulation setting]\r\n"
                                       "preview = 0\r\n"
                                       "Palette Number=abc\r\n"
                                       "Nes Sound Effect=2xyz\r\n"
                                       "Nes Window Size=-7\r\n"
                                       "[KeyBoard1]\r\n"
                                       "A=300\r\n"
                                       "Custom Key=stays\r\n"
                                       "[Direction]\r\n"
                                       "RomDir=/roms/a/%/roms/b/\r\n");
    Configuration cfg;
    ReadConfiguration(path, cfg, "/p/");
    EXPECT_EQ(cfg.preview, 0);               // names match without regard to case
    EXPECT_EQ(cfg.paletteNumber, 7);         // not a number: the default
    EXPECT_EQ(cfg.soundEffect, 2);           // leading digits
    EXPECT_EQ(cfg.windowSize, -7);           // no range test on reading
    EXPECT_EQ(cfg.keyboard[0].key[0], 44);   // 300 kept in one byte
    EXPECT_EQ(cfg.romDir, "/roms/a/%/roms/b/");

    ASSERT_TRUE(WriteConfiguration(path, cfg));
    const IniDocument doc = iniLoad(path);
    EXPECT_EQ(doc.lines.front(), "; kept comment");
    EXPECT_EQ(iniGetText(doc, "KeyBoard1", "Custom Key", ""), "stays");
    EXPECT_EQ(iniGetText(doc, "KeyBoard1", "A", ""), "44");
    Configuration again;
    ReadConfiguration(path, again, "/p/");
    EXPECT_EQ(again.preview, 0);  // "Preview" written as 0 keeps the preview off
    EXPECT_EQ(countKeyLines(path), 251);
}

TEST(Configuration, FileNameFromProgramPath) {
    EXPECT_EQ(iniPathFor("/opt/kaplor/KAPLOR.EXE"), "/opt/kaplor/KAPLORJ.INI");
    EXPECT_EQ(iniPathFor("/opt/kaplor/kaplor"), "/opt/kaplor/kaplorJ.INI");
    // A dot in a folder name is not an extension.
    EXPECT_EQ(iniPathFor("/home/u/.local/bin/kaplor"), "/home/u/.local/bin/kaplorJ.INI");
    EXPECT_EQ(iniPathFor("kaplor.bin"), "kaplorJ.INI");
}

TEST(Configuration, KaplorHomeNamesTheProgramFolder) {
    setenv("KAPLOR_HOME", "/tmp/kh", 1);
    EXPECT_EQ(programFolder(), "/tmp/kh/");
    EXPECT_EQ(iniPath().rfind("/tmp/kh/", 0), 0u);
    unsetenv("KAPLOR_HOME");
    EXPECT_EQ(programFolder().back(), '/');
}

TEST(Configuration, ProgramFolderIsBesideTheProgramOnlyForAPortableCopy) {
    const struct {
        const char* home;
        bool portable;   // the marker lies beside the executable, whose folder can be written
        bool installed;  // share/kaplor/ beside its bin/ folder
        const char* expected;
    } cases[] = {
        {nullptr, true, false, "/build/"},                   // the build folder, or a portable copy
        {nullptr, false, false, "/u/.local/share/kaplor/"},  // no marker: a writable folder is not enough
        {nullptr, false, true, "/u/.local/share/kaplor/"},   // installed
        {nullptr, true, true, "/u/.local/share/kaplor/"},    // installed, even with a marker in bin/
        {"", true, false, "/build/"},                        // an empty KAPLOR_HOME counts as unset
        {"/kh", true, false, "/kh/"},                        // KAPLOR_HOME overrides all
        {"/kh/", false, true, "/kh/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseProgramFolder(c.home, "/build/", c.portable, c.installed, "/u/.local/share/kaplor/"), c.expected)
            << (c.home ? c.home : "(unset)") << " portable " << c.portable << " installed " << c.installed;
}

TEST(Configuration, TheTestProgramsAreProgramsOfTheBuildFolder) {
    // The build writes the marker beside its programs, so they keep their files there.
    unsetenv("KAPLOR_HOME");
    EXPECT_TRUE(std::filesystem::is_regular_file(executableFolder() + kPortableMarker));
    EXPECT_EQ(programFolder(), executableFolder());
}

TEST(Configuration, AFirstStartListsTheInstalledDemoFolder) {
    namespace fs = std::filesystem;
    const std::string share = tempDir() + "romdir-share/kaplor/";
    fs::remove_all(tempDir() + "romdir-share");
    EXPECT_EQ(defaultRomDir("/u/kaplor/", share), "/u/kaplor/");  // no installed data: the program folder
    fs::create_directories(share + "assets");
    EXPECT_EQ(defaultRomDir("/u/kaplor/", share), "/u/kaplor/%" + share + "assets/");
    EXPECT_EQ(defaultRomDir("/u/kaplor/", ""), "/u/kaplor/");
}

TEST(Configuration, PerUserFolderFollowsXdgDataHome) {
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const std::string xdg = savedXdg ? savedXdg : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(userDataFolder(), "/data/home/kaplor/");
    // A relative value is not valid and is ignored, as is an unset one.
    setenv("XDG_DATA_HOME", "relative", 1);
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/tmp";
    EXPECT_EQ(userDataFolder(), home + (home.back() == '/' ? "" : "/") + ".local/share/kaplor/");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(userDataFolder(), home + (home.back() == '/' ? "" : "/") + ".local/share/kaplor/");
    if (savedXdg) setenv("XDG_DATA_HOME", xdg.c_str(), 1);
}

TEST(Configuration, DataFilesAreLookedUpPerUserFirstThenBesideTheProgram) {
    namespace fs = std::filesystem;
    const std::string user = tempDir() + "datauser/";
    fs::create_directories(user);
    const std::string name = "kaplor-data-lookup.bin";
    // Only beside the program (the test executable's folder): found there.
    const std::string beside = executableFolder() + name;
    std::ofstream(beside) << "beside";
    EXPECT_EQ(dataFilePath(name, user), beside);
    // A per-user copy wins.
    std::ofstream(user + name) << "user";
    EXPECT_EQ(dataFilePath(name, user), user + name);
    fs::remove(beside);
    fs::remove(user + name);
    // Nowhere: the first folder's name, so that a read fails there as before.
    EXPECT_EQ(dataFilePath(name, user), user + name);
    // share/kaplor/ beside the folder the executable is in, written without "..".
    const std::string exe = executableFolder();
    const std::string parent = exe.substr(0, exe.find_last_of('/', exe.size() - 2) + 1);
    EXPECT_EQ(installedDataFolder(), parent + "share/kaplor/");
}

TEST(Configuration, GameWindowPlaceHasItsOwnSectionOnlyOnceItIsKnown) {
    const std::string path = tempDir() + "placeJ.INI";
    std::filesystem::remove(path);
    Configuration cfg;
    ASSERT_TRUE(WriteConfiguration(path, cfg));
    EXPECT_EQ(countKeyLines(path), configurationKeyCount());
    cfg.gameWindowLeft = -20;  // a window partly off the left of the screen
    cfg.gameWindowTop = 40;
    cfg.gameWindowWidth = 700;
    cfg.gameWindowHeight = 500;
    ASSERT_TRUE(WriteConfiguration(path, cfg));
    EXPECT_EQ(countKeyLines(path), configurationKeyCount() + 4);
    const IniDocument doc = iniLoad(path);
    EXPECT_EQ(iniGetInt(doc, "KAPLOR Game Window", "Width", 0), 700);
    Configuration back;
    ReadConfiguration(path, back, "/");
    EXPECT_EQ(back.gameWindowLeft, -20);
    EXPECT_EQ(back.gameWindowTop, 40);
    EXPECT_EQ(back.gameWindowWidth, 700);
    EXPECT_EQ(back.gameWindowHeight, 500);
}

TEST(Configuration, StateSlotKeysHaveTheirOwnSectionOnceChangedFromTheDefaults) {
    const std::string path = tempDir() + "slotkeysJ.INI";
    std::filesystem::remove(path);
    Configuration cfg;
    EXPECT_EQ(cfg.slotWindowKey, 0x24);
    EXPECT_EQ(cfg.undoLoadKey, 0);
    ASSERT_TRUE(WriteConfiguration(path, cfg));
    EXPECT_EQ(countKeyLines(path), configurationKeyCount());
    cfg.slotWindowKey = 0x70;
    cfg.undoLoadKey = 0x23;
    ASSERT_TRUE(WriteConfiguration(path, cfg));
    EXPECT_EQ(iniGetInt(iniLoad(path), "KAPLOR State Slots", "Window Key", 0), 0x70);
    Configuration back;
    ReadConfiguration(path, back, "/");
    EXPECT_EQ(back.slotWindowKey, 0x70);
    EXPECT_EQ(back.undoLoadKey, 0x23);
    // Back to the defaults: the section says so rather than keeping the old keys.
    ASSERT_TRUE(WriteConfiguration(path, Configuration()));
    ReadConfiguration(path, back, "/");
    EXPECT_EQ(back.slotWindowKey, 0x24);
    EXPECT_EQ(back.undoLoadKey, 0);
    // A value that is no key falls back to the default.
    IniDocument doc = iniLoad(path);
    iniSetInt(doc, "KAPLOR State Slots", "Window Key", 300);
    iniSetInt(doc, "KAPLOR State Slots", "Undo Joystick Input", 45);
    ASSERT_TRUE(iniSave(doc, path));
    ReadConfiguration(path, back, "/");
    EXPECT_EQ(back.slotWindowKey, 0x24);
    EXPECT_EQ(back.undoLoadJoyCode, 0);
}

TEST(Configuration, StateSlotJoystickInputsAloneOpenTheSectionAndComeBack) {
    const std::string path = tempDir() + "slotjoyJ.INI";
    std::filesystem::remove(path);
    Configuration cfg;
    cfg.slotWindowJoystick = 1;
    cfg.slotWindowJoyCode = 20;
    cfg.undoLoadJoystick = 0;
    cfg.undoLoadJoyCode = 44;
    ASSERT_TRUE(WriteConfiguration(path, cfg));
    const IniDocument doc = iniLoad(path);
    EXPECT_EQ(iniGetInt(doc, "KAPLOR State Slots", "Window Joystick Input", 0), 20);
    EXPECT_EQ(iniGetInt(doc, "KAPLOR State Slots", "Window Key", 0), 0x24) << "the keys are written beside them";
    Configuration back;
    ReadConfiguration(path, back, "/");
    EXPECT_EQ(back.slotWindowJoystick, 1);
    EXPECT_EQ(back.slotWindowJoyCode, 20);
    EXPECT_EQ(back.undoLoadJoystick, 0);
    EXPECT_EQ(back.undoLoadJoyCode, 44);
}

TEST(Configuration, UnwritableFileFailsQuietly) {
    Configuration cfg;
    EXPECT_FALSE(WriteConfiguration(tempDir() + "no/such/folder/xJ.INI", cfg));
}
