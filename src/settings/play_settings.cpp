#include "settings/play_settings.h"

#include "platform/ini_file.h"

namespace kaplor {

namespace {

constexpr const char* kSection = "KAPLOR Play";
const char* const kKeyNames[kPlayKeyCount] = {"Rewind", "Fast Forward", "Fast Forward Toggle", "Pause",
                                              "Frame Advance"};

int32_t within(int32_t value, int32_t low, int32_t high, int32_t fallback) {
    return value >= low && value <= high ? value : fallback;
}

}  // namespace

void readPlaySettings(const IniDocument& doc, PlaySettings& play) {
    const PlaySettings d;
    play.rewindSeconds = within(iniGetInt(doc, kSection, "Rewind Seconds", d.rewindSeconds), 0, 600, d.rewindSeconds);
    play.runAhead = within(iniGetInt(doc, kSection, "Run Ahead", d.runAhead), 0, 3, d.runAhead);
    play.fastForwardSpeed = iniGetInt(doc, kSection, "Fast Forward Speed", d.fastForwardSpeed);
    if (play.fastForwardSpeed != 0 && (play.fastForwardSpeed < 2 || play.fastForwardSpeed > 4))
        play.fastForwardSpeed = d.fastForwardSpeed;
    play.pauseInBackground = iniGetInt(doc, kSection, "Pause In Background", d.pauseInBackground) != 0 ? 1 : 0;
    for (int k = 0; k < kPlayKeyCount; ++k) {
        const std::string name = kKeyNames[k];
        play.keys.keys[k] = static_cast<uint8_t>(within(iniGetInt(doc, kSection, name + " Key", d.keys.keys[k]), 0, 255, 0));
        play.keys.joysticks[k] = within(iniGetInt(doc, kSection, name + " Joystick", 0), 0, 15, 0);
        play.keys.joyCodes[k] = within(iniGetInt(doc, kSection, name + " Joystick Input", 0), 0, 44, 0);
    }
}

void writePlaySettings(IniDocument& doc, const PlaySettings& play) {
    // A setup that keeps every default writes nothing: the file then holds only the program's
    // long-standing keys.
    if (play == PlaySettings() && !iniGetString(doc, kSection, "Rewind Seconds")) return;
    iniSetInt(doc, kSection, "Rewind Seconds", play.rewindSeconds);
    iniSetInt(doc, kSection, "Run Ahead", play.runAhead);
    iniSetInt(doc, kSection, "Fast Forward Speed", play.fastForwardSpeed);
    iniSetInt(doc, kSection, "Pause In Background", play.pauseInBackground);
    for (int k = 0; k < kPlayKeyCount; ++k) {
        const std::string name = kKeyNames[k];
        iniSetInt(doc, kSection, name + " Key", play.keys.keys[k]);
        iniSetInt(doc, kSection, name + " Joystick", play.keys.joysticks[k]);
        iniSetInt(doc, kSection, name + " Joystick Input", play.keys.joyCodes[k]);
    }
}

}  // namespace kaplor
