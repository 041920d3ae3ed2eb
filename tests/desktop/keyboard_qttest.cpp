// The keyboard: Qt keys as virtual-key codes, the key state the game window feeds, and its
// once-per-frame reading by the input polling.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "desktop/display.h"
#include "desktop/game_window.h"
#include "desktop/keyboard.h"
#include "desktop/qt_app.h"
#include "input/input_settings.h"
#include "input/pads.h"
#include "runner/image_probe.h"
#include "runner/runner.h"
#include "settings/config.h"
#include "support/test_image.h"

namespace kaplor {
namespace {

TEST(KeyboardMap, QtKeysBecomeWindowsVirtualKeys) {
    struct Case {
        int key;
        bool keypad;
        uint32_t native;
        int vk;
    } cases[] = {
        {Qt::Key_A, false, 0, 0x41},        {Qt::Key_Z, false, 0, 0x5A},       {Qt::Key_0, false, 0, 0x30},
        {Qt::Key_9, false, 0, 0x39},        {Qt::Key_F1, false, 0, 0x70},      {Qt::Key_F12, false, 0, 0x7B},
        {Qt::Key_Left, false, 0, 0x25},     {Qt::Key_Up, false, 0, 0x26},      {Qt::Key_Right, false, 0, 0x27},
        {Qt::Key_Down, false, 0, 0x28},     {Qt::Key_Return, false, 0, 0x0D},  {Qt::Key_Enter, true, 0, 0x0D},
        {Qt::Key_Space, false, 0, 0x20},    {Qt::Key_Escape, false, 0, 0x1B},  {Qt::Key_Tab, false, 0, 0x09},
        {Qt::Key_Backspace, false, 0, 0x08},{Qt::Key_Insert, false, 0, 0x2D}, {Qt::Key_Delete, false, 0, 0x2E},
        {Qt::Key_Home, false, 0, 0x24},     {Qt::Key_End, false, 0, 0x23},     {Qt::Key_PageUp, false, 0, 0x21},
        {Qt::Key_PageDown, false, 0, 0x22}, {Qt::Key_Pause, false, 0, 0x13},
        // Sides of the modifiers come from the platform's key symbol; unknown counts as left.
        {Qt::Key_Shift, false, 0xFFE1, 0xA0}, {Qt::Key_Shift, false, 0xFFE2, 0xA1}, {Qt::Key_Shift, false, 0, 0xA0},
        {Qt::Key_Control, false, 0xFFE3, 0xA2}, {Qt::Key_Control, false, 0xFFE4, 0xA3},
        {Qt::Key_Alt, false, 0xFFE9, 0xA4},   {Qt::Key_Alt, false, 0xFFEA, 0xA5},
        // The numeric keypad.
        {Qt::Key_0, true, 0, 0x60},  {Qt::Key_7, true, 0, 0x67},  {Qt::Key_Asterisk, true, 0, 0x6A},
        {Qt::Key_Plus, true, 0, 0x6B}, {Qt::Key_Minus, true, 0, 0x6D}, {Qt::Key_Period, true, 0, 0x6E},
        {Qt::Key_Slash, true, 0, 0x6F}, {Qt::Key_Home, true, 0, 0x24},
        // Punctuation, and shifted symbols read as the key they are on.
        {Qt::Key_Minus, false, 0, 0xBD}, {Qt::Key_Underscore, false, 0, 0xBD}, {Qt::Key_Equal, false, 0, 0xBB},
        {Qt::Key_Plus, false, 0, 0xBB},  {Qt::Key_Comma, false, 0, 0xBC},      {Qt::Key_Period, false, 0, 0xBE},
        {Qt::Key_Slash, false, 0, 0xBF}, {Qt::Key_Semicolon, false, 0, 0xBA},  {Qt::Key_BracketLeft, false, 0, 0xDB},
        {Qt::Key_Exclam, false, 0, 0x31}, {Qt::Key_ParenRight, false, 0, 0x30}, {Qt::Key_At, false, 0, 0x32},
        // Keys without a code.
        {Qt::Key_unknown, false, 0, 0}, {Qt::Key_VolumeUp, false, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(virtualKeyFromQt(c.key, c.keypad, c.native), c.vk) << std::hex << "Qt key " << c.key << " keypad " << c.keypad;
}

QKeyEvent keyEvent(bool down, int key, uint32_t scan = 0, uint32_t native = 0, bool repeat = false,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return QKeyEvent(down ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers, scan, native, 0, QString(), repeat);
}

TEST(KeyboardState, KeyEventsSetAndClearTheirCodes) {
    test::qtApp();
    keyboardClearAll();
    keyboardKeyEvent(keyEvent(true, Qt::Key_X, 53), true);
    EXPECT_TRUE(keyboardKeyDown('X'));
    // Auto-repeat releases (sent while the key is held) leave it down.
    keyboardKeyEvent(keyEvent(false, Qt::Key_X, 53, 0, true), false);
    EXPECT_TRUE(keyboardKeyDown('X'));
    keyboardKeyEvent(keyEvent(false, Qt::Key_X, 53), false);
    EXPECT_FALSE(keyboardKeyDown('X'));

    // '1' pressed, then Shift: the release arrives as '!' and still lets go of '1'.
    keyboardKeyEvent(keyEvent(true, Qt::Key_1, 10), true);
    keyboardKeyEvent(keyEvent(false, Qt::Key_Exclam, 10), false);
    EXPECT_FALSE(keyboardKeyDown('1'));

    // Either Shift holds the side-neutral code.
    keyboardKeyEvent(keyEvent(true, Qt::Key_Shift, 50, 0xFFE1), true);
    keyboardKeyEvent(keyEvent(true, Qt::Key_Shift, 62, 0xFFE2), true);
    EXPECT_TRUE(keyboardKeyDown(kVkShift));
    keyboardKeyEvent(keyEvent(false, Qt::Key_Shift, 50, 0xFFE1), false);
    EXPECT_FALSE(keyboardKeyDown(kVkLShift));
    EXPECT_TRUE(keyboardKeyDown(kVkRShift));
    EXPECT_TRUE(keyboardKeyDown(kVkShift));
    keyboardKeyEvent(keyEvent(false, Qt::Key_Shift, 62, 0xFFE2), false);
    EXPECT_FALSE(keyboardKeyDown(kVkShift));

    keyboardKeyEvent(keyEvent(true, Qt::Key_5, 84, 0, false, Qt::KeypadModifier), true);
    EXPECT_TRUE(keyboardKeyDown(0x65));
    keyboardClearAll();
    EXPECT_FALSE(keyboardKeyDown(0x65));
}

// The desktop's front end with the display left out: its keyboard is the window's key state.
class KeyboardOnlyFrontEnd : public DesktopFrontEnd {
public:
    KeyboardOnlyFrontEnd() : DesktopFrontEnd(unused_) {}
    void presentFrame() override {}
    void showMessage(const char*) override {}

private:
    DisplayDevice unused_;
};

TEST(KeyboardState, PollingReadsTheStateOncePerFrameAndClearingReleasesHeldKeys) {
    test::qtApp();
    keyboardClearAll();
    InputMap map = defaultInputMap();
    map.padKeys[0][kButtonA] = 'X';
    map.padKeys[0][kButtonUp] = kVkUp;
    map.padKeys[1][kButtonStart] = kVkReturn;
    KeyboardOnlyFrontEnd front;
    Runner runner(front);
    RunnerSettings settings;
    settings.cheatFile = false;
    settings.saveDir = test::tempDir();
    settings.keyboard = true;
    settings.joystick = false;
    settings.inputMap = map;
    test::ImageSpec spec{.prg16 = 1, .chr8 = 1};
    spec.code = {{0xC000, {0x4C, 0x00, 0xC0}}};  // JMP $C000
    test::unloadTestImage();  // whatever another test left loaded
    ASSERT_EQ(runner.open(test::writeTempFile("keys.nes", test::buildImage(spec)), settings), "");

    keyboardSetKey('X', true);
    keyboardSetKey(kVkReturn, true);
    EXPECT_EQ(padSerialRead(0, kButtonA), 0);  // not sampled yet
    ASSERT_TRUE(runner.runFrame());  // the end of the picture polls the window's keys
    EXPECT_EQ(padSerialRead(0, kButtonA), 1);
    EXPECT_EQ(padSerialRead(0, kButtonUp), 0);
    EXPECT_EQ(padSerialRead(1, kButtonStart), 1);

    front.clearKeyboard();
    EXPECT_FALSE(keyboardKeyDown('X'));
    EXPECT_EQ(padSerialRead(0, kButtonA), 1);  // still the last frame's sample
    ASSERT_TRUE(runner.runFrame());
    EXPECT_EQ(padSerialRead(0, kButtonA), 0);
    EXPECT_EQ(padSerialRead(1, kButtonStart), 0);
    runner.close();
    setInputSources(false, false);
    setInputMap(defaultInputMap());
}

TEST(KeyboardState, FirstRunKeysMakePadOnePlayableAndSetTheHotKeys) {
    Configuration cfg;
    seedFirstRunKeys(cfg);
    const InputMap map = inputMapFromConfiguration(cfg);
    EXPECT_EQ(map.padKeys[0][kButtonA], 'X');
    EXPECT_EQ(map.padKeys[0][kButtonB], 'Z');
    EXPECT_EQ(map.padKeys[0][kButtonSelect], kVkSpace);
    EXPECT_EQ(map.padKeys[0][kButtonStart], kVkReturn);
    EXPECT_EQ(map.padKeys[0][kButtonUp], kVkUp);
    EXPECT_EQ(map.padKeys[0][kButtonDown], kVkDown);
    EXPECT_EQ(map.padKeys[0][kButtonLeft], kVkLeft);
    EXPECT_EQ(map.padKeys[0][kButtonRight], kVkRight);
    EXPECT_EQ(map.hotKeys[kHotScreenMode], 0x7A);  // F11
    EXPECT_EQ(map.hotKeys[kHotSaveState], 0x74);   // F5
    EXPECT_EQ(map.hotKeys[kHotShowFps], 0x70);     // F1
    // Every hot key has its own key, and none of them is a pad key.
    for (int h = 0; h < kHotKeyFunctions; ++h) {
        ASSERT_NE(map.hotKeys[h], 0) << h;
        for (int other = h + 1; other < kHotKeyFunctions; ++other) EXPECT_NE(map.hotKeys[h], map.hotKeys[other]);
        for (int b = 0; b < kPadButtons; ++b) EXPECT_NE(map.hotKeys[h], map.padKeys[0][b]);
    }
}

}  // namespace
}  // namespace kaplor
