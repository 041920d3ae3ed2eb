#include "settings/config.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

#include "platform/ini_file.h"

namespace kaplor {

Configuration::Configuration() {
    for (PadKeys& k : keyboard) k.autoASpeed = k.autoBSpeed = 1;
}

namespace {

const char* const kPadKeyNames[kConfigPadKeys] = {"A", "B", "Select", "Start", "Up", "Down", "Left", "Right", "AutoA", "AutoB"};

enum class Kind { Int, Byte, Text, Folder };

// One key of the file: where it lives and how its value is kept.
struct Key {
    std::string section;
    std::string name;
    Kind kind;
    int defaultValue;
    std::string defaultText;
    std::function<int32_t*(Configuration&)> intField;
    std::function<uint8_t*(Configuration&)> byteField;
    std::function<std::string*(Configuration&)> textField;
};

std::vector<Key> buildKeys() {
    std::vector<Key> keys;
    auto addInt = [&](const std::string& section, const std::string& name, int def, int32_t Configuration::*field) {
        keys.push_back({section, name, Kind::Int, def, "", [field](Configuration& c) { return &(c.*field); }, {}, {}});
    };
    const std::string es = "Emulation Setting";
    addInt(es, "Preview", 1, &Configuration::preview);
    addInt(es, "Preview Frame Skip Mode", 1, &Configuration::previewFrameSkipMode);
    addInt(es, "Preview Max Frame Skip", 5, &Configuration::previewMaxFrameSkip);
    addInt(es, "Preview Fix Frame Skip", 2, &Configuration::previewFixFrameSkip);
    addInt(es, "Preview Sprites8", 0, &Configuration::previewSprites8);
    addInt(es, "Preview Display8", 0, &Configuration::previewDisplay8);
    addInt(es, "Nes Fullscreen Screen Mode", 1, &Configuration::fullscreenScreenMode);
    addInt(es, "Nes Fullscreen Color Mode", 8, &Configuration::fullscreenColorMode);
    addInt(es, "Nes Fullscreen Vsync", 0, &Configuration::fullscreenVsync);
    addInt(es, "Nes Fullscreen Interpolation", 0, &Configuration::fullscreenInterpolation);
    addInt(es, "Nes Fullscreen Scanline", 0, &Configuration::fullscreenScanline);
    addInt(es, "Nes Fullscreen Frame Skip Mode", 0, &Configuration::fullscreenFrameSkipMode);
    addInt(es, "Nes Fullscreen Max Frame Skip", 5, &Configuration::fullscreenMaxFrameSkip);
    addInt(es, "Nes Fullscreen Fix Frame Skip", 0, &Configuration::fullscreenFixFrameSkip);
    addInt(es, "Nes Window Size", 1, &Configuration::windowSize);
    addInt(es, "Nes Window Surface Size", 1, &Configuration::windowSurfaceSize);
    addInt(es, "Nes Window Interpolation", 0, &Configuration::windowInterpolation);
    addInt(es, "Nes Window Scanline", 0, &Configuration::windowScanline);
    addInt(es, "Nes Window Frame Skip Mode", 0, &Configuration::windowFrameSkipMode);
    addInt(es, "Nes Window Max Frame Skip", 5, &Configuration::windowMaxFrameSkip);
    addInt(es, "Nes Window Fix Frame Skip", 0, &Configuration::windowFixFrameSkip);
    addInt(es, "Nes Default Screen Mode", 0, &Configuration::defaultScreenMode);
    addInt(es, "Nes Sprites8", 0, &Configuration::sprites8);
    addInt(es, "Nes Display8", 0, &Configuration::display8);
    addInt(es, "Nes Sound Enable", 1, &Configuration::soundEnable);
    addInt(es, "Nes Sound Frequency", 44100, &Configuration::soundFrequency);
    addInt(es, "Nes Sound Buffer Size", 0, &Configuration::soundBufferSize);
    addInt(es, "Nes Sound Engine Mode", 0, &Configuration::soundEngineMode);
    addInt(es, "Nes Sound Effect", 0, &Configuration::soundEffect);
    addInt(es, "Nes Cheat Enable", 1, &Configuration::cheatEnable);
    addInt(es, "Nes Screen Shot Format", 0, &Configuration::screenShotFormat);
    addInt(es, "Nsf Sound Frequency", 44100, &Configuration::nsfSoundFrequency);
    addInt(es, "Nsf Sound Engine Mode", 0, &Configuration::nsfSoundEngineMode);
    addInt(es, "Nsf Sound Effect", 0, &Configuration::nsfSoundEffect);
    addInt(es, "Palette Number", 7, &Configuration::paletteNumber);

    auto addFolder = [&](const std::string& name, std::string Configuration::*field) {
        keys.push_back({"Direction", name, Kind::Folder, 0, "", {}, {}, [field](Configuration& c) { return &(c.*field); }});
    };
    addFolder("DialogDir", &Configuration::dialogDir);
    addFolder("RomDir", &Configuration::romDir);
    addFolder("SaveDir", &Configuration::saveDir);
    addFolder("RtsDir", &Configuration::rtsDir);
    addFolder("CheatDir", &Configuration::cheatDir);
    addFolder("PicDir", &Configuration::picDir);

    for (int pad = 0; pad < 4; ++pad) {
        const std::string section = "KeyBoard" + std::to_string(pad + 1);
        for (int b = 0; b < kConfigPadKeys; ++b)
            keys.push_back({section, kPadKeyNames[b], Kind::Byte, 0, "", {},
                            [pad, b](Configuration& c) { return &c.keyboard[pad].key[b]; }, {}});
        keys.push_back({section, "AutoASpeed", Kind::Int, 1, "", [pad](Configuration& c) { return &c.keyboard[pad].autoASpeed; }, {}, {}});
        keys.push_back({section, "AutoBSpeed", Kind::Int, 1, "", [pad](Configuration& c) { return &c.keyboard[pad].autoBSpeed; }, {}, {}});
    }
    for (int f = 0; f < kConfigFunctionKeys; ++f)
        keys.push_back({"KeyBoardEx", "Function" + std::to_string(f), Kind::Byte, 0, "", {},
                        [f](Configuration& c) { return &c.functionKey[f]; }, {}});
    for (int pad = 0; pad < 4; ++pad) {
        const std::string section = "JoyStick" + std::to_string(pad + 1);
        for (int b = 0; b < kConfigPadKeys; ++b)
            keys.push_back({section, kPadKeyNames[b], Kind::Int, 0, "",
                            [pad, b](Configuration& c) { return &c.joystick[pad].control[b]; }, {}, {}});
        for (int b = 0; b < kConfigPadKeys; ++b)
            keys.push_back({section, std::string("n") + kPadKeyNames[b], Kind::Int, 0, "",
                            [pad, b](Configuration& c) { return &c.joystick[pad].device[b]; }, {}, {}});
    }
    for (int f = 0; f < kConfigFunctionKeys; ++f)
        keys.push_back({"JoyStickEx", "Function" + std::to_string(f), Kind::Int, 0, "",
                        [f](Configuration& c) { return &c.functionJoy[f]; }, {}, {}});
    for (int f = 0; f < kConfigFunctionKeys; ++f)
        keys.push_back({"JoyStickEx", "nFunction" + std::to_string(f), Kind::Int, 0, "",
                        [f](Configuration& c) { return &c.functionJoyDevice[f]; }, {}, {}});

    const int widths[kListColumns] = {100, 80, 120, 100, 100, 100, 100, 100, 100, 50, 50};
    for (int i = 0; i < kListColumns; ++i)
        keys.push_back({"FileList", "ColumnWidth" + std::to_string(i), Kind::Int, widths[i], "",
                        [i](Configuration& c) { return &c.columnWidth[i]; }, {}, {}});
    addInt("FileList", "Font_Charset", 128, &Configuration::fontCharset);
    addInt("FileList", "Font_Color", INT_MIN + 8, &Configuration::fontColor);
    addInt("FileList", "Font_Height", -12, &Configuration::fontHeight);
    keys.push_back({"FileList", "Font_Name", Kind::Text, 0, "MS PGothic", {}, {},
                    [](Configuration& c) { return &c.fontName; }});
    addInt("FileList", "Font_Pitch", 0, &Configuration::fontPitch);
    addInt("FileList", "Font_Size", 9, &Configuration::fontSize);
    addInt("FileList", "Font_Style_fsBold", 0, &Configuration::fontBold);
    addInt("FileList", "Font_Style_fsItalic", 0, &Configuration::fontItalic);
    addInt("FileList", "Font_Style_fsUnderline", 0, &Configuration::fontUnderline);
    addInt("FileList", "Font_Style_fsStrikeOut", 0, &Configuration::fontStrikeOut);
    return keys;
}

const std::vector<Key>& keyTable() {
    static const std::vector<Key> keys = buildKeys();
    return keys;
}

}  // namespace

static constexpr const char* kGameWindowSection = "KAPLOR Game Window";

static void readGameWindowPlace(const IniDocument& doc, Configuration& cfg) {
    cfg.gameWindowLeft = iniGetInt(doc, kGameWindowSection, "Left", 0);
    cfg.gameWindowTop = iniGetInt(doc, kGameWindowSection, "Top", 0);
    cfg.gameWindowWidth = iniGetInt(doc, kGameWindowSection, "Width", 0);
    cfg.gameWindowHeight = iniGetInt(doc, kGameWindowSection, "Height", 0);
    cfg.gameWindowSizeSetting = iniGetInt(doc, kGameWindowSection, "Size Setting", 0);
    if (cfg.gameWindowWidth <= 0 || cfg.gameWindowHeight <= 0) cfg.gameWindowWidth = cfg.gameWindowHeight = 0;
}

static void writeGameWindowPlace(IniDocument& doc, const Configuration& cfg) {
    if (cfg.gameWindowWidth <= 0 || cfg.gameWindowHeight <= 0) return;
    iniSetInt(doc, kGameWindowSection, "Left", cfg.gameWindowLeft);
    iniSetInt(doc, kGameWindowSection, "Top", cfg.gameWindowTop);
    iniSetInt(doc, kGameWindowSection, "Width", cfg.gameWindowWidth);
    iniSetInt(doc, kGameWindowSection, "Height", cfg.gameWindowHeight);
    if (cfg.gameWindowSizeSetting > 0) iniSetInt(doc, kGameWindowSection, "Size Setting", cfg.gameWindowSizeSetting);
}

static constexpr const char* kMachineSection = "KAPLOR Machine";

static void readMachineChoice(const IniDocument& doc, Configuration& cfg) {
    cfg.machine = iniGetText(doc, kMachineSection, "Machine", "classic") == "accurate" ? 1 : 0;
    cfg.mmc3RevisionA = iniGetText(doc, kMachineSection, "Mmc3Revision", "B") == "A" ? 1 : 0;
}

static void writeMachineChoice(IniDocument& doc, const Configuration& cfg) {
    const bool present = !iniGetText(doc, kMachineSection, "Machine", "").empty() ||
                         !iniGetText(doc, kMachineSection, "Mmc3Revision", "").empty();
    if (!present && cfg.machine == 0 && cfg.mmc3RevisionA == 0) return;
    iniSetString(doc, kMachineSection, "Machine", cfg.machine == 1 ? "accurate" : "classic");
    iniSetString(doc, kMachineSection, "Mmc3Revision", cfg.mmc3RevisionA ? "A" : "B");
}

static constexpr const char* kStateSlotsSection = "KAPLOR State Slots";

static void readStateSlotKeys(const IniDocument& doc, Configuration& cfg) {
    auto key = [&doc](const char* name, int32_t fallback) {
        const int32_t k = iniGetInt(doc, kStateSlotsSection, name, fallback);
        return k >= 0 && k <= 255 ? k : fallback;
    };
    cfg.slotWindowKey = key("Window Key", 0x24);
    cfg.undoLoadKey = key("Undo Key", 0);
    auto ranged = [&doc](const char* name, int32_t most) {
        const int32_t v = iniGetInt(doc, kStateSlotsSection, name, 0);
        return v >= 0 && v <= most ? v : 0;
    };
    cfg.slotWindowJoystick = ranged("Window Joystick", 15);
    cfg.slotWindowJoyCode = ranged("Window Joystick Input", 44);
    cfg.undoLoadJoystick = ranged("Undo Joystick", 15);
    cfg.undoLoadJoyCode = ranged("Undo Joystick Input", 44);
}

// Written once a key differs from its default, and kept up to date from then on.
static void writeStateSlotKeys(IniDocument& doc, const Configuration& cfg) {
    const bool known = iniGetString(doc, kStateSlotsSection, "Window Key").has_value() ||
                       iniGetString(doc, kStateSlotsSection, "Undo Key").has_value();
    const bool joysticks = cfg.slotWindowJoystick != 0 || cfg.slotWindowJoyCode != 0 ||
                           cfg.undoLoadJoystick != 0 || cfg.undoLoadJoyCode != 0;
    if (!known && cfg.slotWindowKey == 0x24 && cfg.undoLoadKey == 0 && !joysticks) return;
    iniSetInt(doc, kStateSlotsSection, "Window Key", cfg.slotWindowKey);
    iniSetInt(doc, kStateSlotsSection, "Undo Key", cfg.undoLoadKey);
    iniSetInt(doc, kStateSlotsSection, "Window Joystick", cfg.slotWindowJoystick);
    iniSetInt(doc, kStateSlotsSection, "Window Joystick Input", cfg.slotWindowJoyCode);
    iniSetInt(doc, kStateSlotsSection, "Undo Joystick", cfg.undoLoadJoystick);
    iniSetInt(doc, kStateSlotsSection, "Undo Joystick Input", cfg.undoLoadJoyCode);
}

int configurationKeyCount() { return static_cast<int>(keyTable().size()); }

void ReadConfiguration(const std::string& path, Configuration& cfg, const std::string& programDir) {
    const IniDocument doc = iniLoad(path);
    for (const Key& k : keyTable()) {
        switch (k.kind) {
        case Kind::Int: *k.intField(cfg) = iniGetInt(doc, k.section, k.name, k.defaultValue); break;
        case Kind::Byte:
            *k.byteField(cfg) = static_cast<uint8_t>(iniGetInt(doc, k.section, k.name, k.defaultValue));
            break;
        case Kind::Text: *k.textField(cfg) = iniGetText(doc, k.section, k.name, k.defaultText); break;
        case Kind::Folder: *k.textField(cfg) = iniGetText(doc, k.section, k.name, programDir); break;
        }
    }
    readGameWindowPlace(doc, cfg);
    readPlaySettings(doc, cfg.play);
    readMachineChoice(doc, cfg);
    readStateSlotKeys(doc, cfg);
    readBrowserSettings(doc, cfg.browser);
}

bool WriteConfiguration(const std::string& path, const Configuration& cfg) {
    IniDocument doc = iniLoad(path);
    Configuration& c = const_cast<Configuration&>(cfg);  // fields are only read below
    for (const Key& k : keyTable()) {
        switch (k.kind) {
        case Kind::Int: iniSetInt(doc, k.section, k.name, *k.intField(c)); break;
        case Kind::Byte: iniSetInt(doc, k.section, k.name, *k.byteField(c)); break;
        case Kind::Text:
        case Kind::Folder: iniSetString(doc, k.section, k.name, *k.textField(c)); break;
        }
    }
    writeGameWindowPlace(doc, cfg);
    writePlaySettings(doc, cfg.play);
    writeMachineChoice(doc, cfg);
    writeStateSlotKeys(doc, cfg);
    writeBrowserSettings(doc, cfg.browser);
    return iniSave(doc, path);
}

std::string configurationWriteFailureText(const std::string& path, int err) {
    std::string text = "The settings could not be saved to " + path;
    if (err != 0) text += std::string(": ") + std::strerror(err);
    return text + ". The changes made in this session are lost.";
}

std::string iniPathFor(const std::string& programPath) {
    const size_t slash = programPath.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = programPath.rfind('.');
    std::string base = (dot != std::string::npos && dot >= nameStart) ? programPath.substr(0, dot) : programPath;
    return base + "J.INI";
}

static std::string executablePath() {
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "kaplor";
    return std::string(buf.data(), static_cast<size_t>(n));
}

static std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string executableFolder() {
    const std::string exe = executablePath();
    const size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

std::string userDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and ignored.
    if (xdg && xdg[0] == '/') return withSlash(xdg) + "kaplor/";
    const char* home = std::getenv("HOME");
    return withSlash(home && *home ? home : "/tmp") + ".local/share/kaplor/";
}

std::string installedDataFolder() {
    const std::string exe = executableFolder();
    const size_t end = exe.find_last_of('/', exe.size() >= 2 ? exe.size() - 2 : 0);
    // ".../bin/" gives ".../share/kaplor/"; a folder with no parent keeps the relative form.
    if (exe.size() < 2 || end == std::string::npos) return exe + "../share/kaplor/";
    return exe.substr(0, end + 1) + "share/kaplor/";
}

std::string chooseProgramFolder(const char* kaplorHome, const std::string& executableDir, bool portable, bool installed,
                                const std::string& userDir) {
    if (kaplorHome && *kaplorHome) return withSlash(kaplorHome);
    return portable && !installed ? executableDir : userDir;
}

std::string defaultRomDir(const std::string& programDir, const std::string& installedData) {
    std::error_code ec;
    const std::string assets = installedData + "assets/";
    if (installedData.empty() || !std::filesystem::is_directory(assets, ec)) return programDir;
    return programDir + "%" + assets;
}

std::string programFolder() {
    const std::string beside = executableFolder();
    std::error_code ec;
    const bool portable = std::filesystem::is_regular_file(beside + kPortableMarker, ec) && access(beside.c_str(), W_OK) == 0;
    const bool installed = std::filesystem::is_directory(installedDataFolder(), ec);
    const std::string folder = chooseProgramFolder(std::getenv("KAPLOR_HOME"), beside, portable, installed, userDataFolder());
    if (folder != beside) {
        // Created on first start; a folder that cannot be made shows up as files not written.
        std::filesystem::create_directories(folder, ec);
    }
    return folder;
}

std::string dataFilePath(const std::string& name, const std::string& firstFolder) {
    const std::string first = firstFolder + name;
    for (const std::string& folder : {firstFolder, executableFolder(), installedDataFolder()}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(folder + name, ec)) return folder + name;
    }
    return first;
}

std::string dataFilePath(const std::string& name) { return dataFilePath(name, programFolder()); }

std::string iniPath() {
    const std::string exe = executablePath();
    const size_t slash = exe.find_last_of('/');
    const std::string name = slash == std::string::npos ? exe : exe.substr(slash + 1);
    return iniPathFor(programFolder() + name);
}

}  // namespace kaplor
