// Pads, turbo buttons and hot keys, driven through a keyboard snapshot and the joystick set.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/machine.h"
#include "core/scheduler.h"
#include "input/input_settings.h"
#include "input/pads.h"
#include "settings/config.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

// Keys used by the tests: pad p button b is key 0x41 + p*8 + b; turbo k is 0x90 + k; hot key h
// is 0xB0 + h.
constexpr uint8_t padKey(int pad, int button) { return static_cast<uint8_t>(0x41 + pad * 8 + button); }
constexpr uint8_t turboKey(int k) { return static_cast<uint8_t>(0x90 + k); }
constexpr uint8_t hotKey(int h) { return static_cast<uint8_t>(0xB0 + h); }

class Pads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loadTestImage({.prg16 = 1, .chr8 = 1}));
        map = defaultInputMap();
        for (int p = 0; p < kPadCount; ++p)
            for (int b = 0; b < kPadButtons; ++b) map.padKeys[p][b] = padKey(p, b);
        for (int k = 0; k < kTurboButtons; ++k) map.turboKeys[k] = turboKey(k);
        for (int h = 0; h < kHotKeyFunctions; ++h) map.hotKeys[h] = hotKey(h);
        setInputMap(map);
        setInputSources(true, false);
        std::memset(keys, 0, sizeof keys);
        clearInputState();
        frameSkip = 0;
    }
    void TearDown() override {
        std::memset(keys, 0, sizeof keys);
        closeJoysticks();
        joysticks = JoystickSet{};
        setInputSources(false, false);
        setInputMap(defaultInputMap());
        unloadTestImage();
    }

    static void press(uint8_t key, bool down = true) { keys[key] = down ? 0x80 : 0x00; }
    // One poll of the frame's key snapshot; the action code of the hot key that fired (0 none).
    static int32_t poll() { return pollInput(keys, &frameSkip); }
    // The eight serial bits of a port after a strobe, as the CPU reads them.
    static std::vector<uint8_t> readPort(int port) {
        cpuMap.writeHandler[4](0x4016, 1);
        cpuMap.writeHandler[4](0x4016, 0);
        std::vector<uint8_t> bits;
        for (int i = 0; i < 8; ++i) bits.push_back(cpuRead(static_cast<uint16_t>(0x4016 + port)));
        return bits;
    }
    // One joystick attached, its state written by the test.
    static JoystickState& attachOneJoystick() {
        joysticks.count = 1;
        joysticks.isOpen = true;
        joysticks.states[0] = JoystickState{};
        return joysticks.states[0];
    }

    InputMap map;
    // The key-down snapshot the tests press keys in, and the frame-skip mode the hot keys move.
    static inline uint8_t keys[256] = {};
    static inline int32_t frameSkip = 0;
};

}  // namespace

TEST_F(Pads, SerialReadsReportButtonsInOrderAndWrapAfterEight) {
    press(padKey(0, kButtonA));
    press(padKey(0, kButtonStart));
    press(padKey(0, kButtonRight));
    press(padKey(2, kButtonB));   // pad 3: bit 1 of $4016
    press(padKey(1, kButtonUp));  // pad 2: bit 0 of $4017
    press(padKey(3, kButtonSelect));  // pad 4: bit 1 of $4017
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(readPort(0), (std::vector<uint8_t>{1, 2, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(readPort(1), (std::vector<uint8_t>{0, 0, 2, 0, 1, 0, 0, 0}));
    // A ninth read without a strobe reports A again.
    readPort(0);
    EXPECT_EQ(cpuRead(0x4016), 1);
    EXPECT_EQ(mem.cpu[0x4016], 1);
}

TEST_F(Pads, OppositeDirectionsCancelAcrossKeyboardAndJoystick) {
    JoystickState& js = attachOneJoystick();
    setInputSources(true, true);
    map.padJoysticks[0][kButtonDown] = 0;
    map.padJoyCodes[0][kButtonDown] = 3;  // Y positive
    setInputMap(map);

    press(padKey(0, kButtonUp));
    press(padKey(0, kButtonDown));
    press(padKey(0, kButtonLeft));
    poll();
    EXPECT_EQ(padSerialRead(0, kButtonUp), 0);
    EXPECT_EQ(padSerialRead(0, kButtonDown), 0);
    EXPECT_EQ(padSerialRead(0, kButtonLeft), 1);

    press(padKey(0, kButtonDown), false);
    js.axes[1] = 1000;  // Down from the joystick still cancels Up from the keyboard
    poll();
    EXPECT_EQ(padSerialRead(0, kButtonUp), 0);
    EXPECT_EQ(padSerialRead(0, kButtonDown), 0);
    js.axes[1] = 0;
    poll();
    EXPECT_EQ(padSerialRead(0, kButtonUp), 1);
}

TEST_F(Pads, TurboIsDownOnTheFirstFrameThenEveryThreeTimesSpeedPlusOne) {
    for (const int speed : {1, 2, 5}) {
        SCOPED_TRACE(speed);
        map.turboSpeeds[2] = speed;  // pad 2 turbo A
        setInputMap(map);
        press(turboKey(2));
        std::vector<int> down;
        for (int frame = 1; frame <= 40; ++frame) {
            poll();
            if (padSerialRead(1, kButtonA)) down.push_back(frame);
        }
        std::vector<int> expected;
        for (int frame = 1; frame <= 40; frame += 3 * speed + 1) expected.push_back(frame);
        EXPECT_EQ(down, expected);
        // Released: up at once, and the next press is down on its first frame again.
        press(turboKey(2), false);
        poll();
        EXPECT_EQ(padSerialRead(1, kButtonA), 0);
        press(turboKey(2));
        poll();
        EXPECT_EQ(padSerialRead(1, kButtonA), 1);
        press(turboKey(2), false);
        poll();
    }
    // Turbo B of pad 4 lands on bit 1 of $4017 at position B.
    press(turboKey(7));
    poll();
    EXPECT_EQ(padSerialRead(1, kButtonB), 2);
}

TEST_F(Pads, HotKeyFiresOncePerPress) {
    press(hotKey(kHotScreenshot));
    EXPECT_EQ(poll(), 0x800);
    for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(poll(), 0) << "held key fired again";
    press(hotKey(kHotScreenshot), false);
    EXPECT_EQ(poll(), 0);
    press(hotKey(kHotScreenshot));
    EXPECT_EQ(poll(), 0x800);
    // A machine reset clears the latch (the runner clears the input state after each one): the
    // held key fires again.
    clearInputState();
    EXPECT_EQ(poll(), 0x800);
}

TEST_F(Pads, EveryHotKeyHandsItsActionCode) {
    const int32_t expected[kHotKeyFunctions] = {0x1,   0x2,     0x10,  0x200, 0x400,  0x40,    0x80,   0x800,  0x40000,
                                                0x20,  0x10000, 0x100, 0x100, 0x80000, 0x2000, 0x4000, 0x20000};
    for (int h = 0; h < kHotKeyFunctions; ++h) {
        press(hotKey(h));
        EXPECT_EQ(poll(), expected[h]) << h;
        press(hotKey(h), false);
        poll();
    }
    // Settings Function17-19 raise nothing.
    map.hotKeys[17] = 0x20;
    setInputMap(map);
    press(0x20);
    EXPECT_EQ(poll(), 0);
}

TEST_F(Pads, TwoHotKeysInOnePollLeaveTheLaterOneInTheFixedOrder) {
    // The order is 0, 1, 2, 9, 5, 6, 11, 12, 3, 4, 7, ...: slot up (3) comes after screen mode (9).
    press(hotKey(kHotSlotUp));
    press(hotKey(kHotScreenMode));
    EXPECT_EQ(poll(), 0x200);
    // Both latched: neither fires while held.
    EXPECT_EQ(poll(), 0);
}

TEST_F(Pads, FrameSkipKeysMoveTheCountWithinZeroToTen) {
    for (int press_ = 0; press_ < 11; ++press_) {
        press(hotKey(kHotFrameSkipUp));
        EXPECT_EQ(poll(), 0x100);
        press(hotKey(kHotFrameSkipUp), false);
        poll();
    }
    EXPECT_EQ(frameSkip, 10);
    frameSkip = 0;
    press(hotKey(kHotFrameSkipDown));
    EXPECT_EQ(poll(), 0x100);
    EXPECT_EQ(frameSkip, 0);
}

TEST_F(Pads, JoystickInputsAndItsOwnHotKeyLatches) {
    JoystickState& js = attachOneJoystick();
    setInputSources(false, true);
    map.padJoysticks[0][kButtonA] = 0;
    map.padJoyCodes[0][kButtonA] = 13 + 5;  // button 5
    map.padJoysticks[0][kButtonB] = 1;       // a second joystick that is not attached
    map.padJoyCodes[0][kButtonB] = 13;
    map.padJoysticks[0][kButtonLeft] = 0;
    map.padJoyCodes[0][kButtonLeft] = 8;  // X rotation negative
    map.hotJoysticks[kHotReset] = 0;
    map.hotJoyCodes[kHotReset] = 13 + 31;
    setInputMap(map);

    js.buttons[5] = 0x80;
    js.buttons[0] = 0x80;
    js.axes[3] = -1;
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(padSerialRead(0, kButtonA), 1);
    EXPECT_EQ(padSerialRead(0, kButtonB), 0);
    EXPECT_EQ(padSerialRead(0, kButtonLeft), 1);
    js.axes[3] = 0;  // inside the dead zone
    poll();
    EXPECT_EQ(padSerialRead(0, kButtonLeft), 0);

    js.buttons[31] = 0x80;
    EXPECT_EQ(poll(), 0x10);
    EXPECT_EQ(poll(), 0);  // held: once
    js.buttons[31] = 0;
    poll();
    js.buttons[31] = 0x80;
    EXPECT_EQ(poll(), 0x10);

    EXPECT_FALSE(joystickInputDown(0, 0));
    EXPECT_FALSE(joystickInputDown(0, 45));
    EXPECT_FALSE(joystickInputDown(-1, 13));
}

TEST_F(Pads, DisabledSourcesKeepTheirLastStates) {
    press(padKey(0, kButtonSelect));
    poll();
    setInputSources(false, false);
    press(padKey(0, kButtonSelect), false);
    poll();
    EXPECT_EQ(padSerialRead(0, kButtonSelect), 1);
    setInputSources(true, false);
    poll();
    EXPECT_EQ(padSerialRead(0, kButtonSelect), 0);
}

TEST(InputSettings, ConfigurationFillsEveryAssignment) {
    Configuration cfg;
    for (int p = 0; p < 4; ++p) {
        for (int k = 0; k < kConfigPadKeys; ++k) {
            cfg.keyboard[p].key[k] = static_cast<uint8_t>(0x10 * p + k + 1);
            cfg.joystick[p].control[k] = 100 * p + k + 13;
            cfg.joystick[p].device[k] = p;
        }
        cfg.keyboard[p].autoASpeed = 2 + p;
        cfg.keyboard[p].autoBSpeed = 5;
    }
    for (int h = 0; h < kConfigFunctionKeys; ++h) {
        cfg.functionKey[h] = static_cast<uint8_t>(0xC0 + h);
        cfg.functionJoy[h] = h + 13;
        cfg.functionJoyDevice[h] = h % 3;
    }
    const InputMap map = inputMapFromConfiguration(cfg);
    EXPECT_EQ(map.padKeys[2][kButtonRight], 0x28);
    EXPECT_EQ(map.padJoyCodes[3][kButtonA], 313);
    EXPECT_EQ(map.padJoysticks[3][kButtonA], 3);
    // AutoA/AutoB of pad 2 are turbo buttons 2 and 3.
    EXPECT_EQ(map.turboKeys[2], 0x19);
    EXPECT_EQ(map.turboKeys[3], 0x1A);
    EXPECT_EQ(map.turboJoyCodes[3], 100 + 9 + 13);
    EXPECT_EQ(map.turboJoysticks[3], 1);
    EXPECT_EQ(map.turboSpeeds[2], 3);
    EXPECT_EQ(map.turboSpeeds[3], 5);
    EXPECT_EQ(map.hotKeys[16], 0xD0);
    EXPECT_EQ(map.hotJoyCodes[19], 32);
    EXPECT_EQ(map.hotJoysticks[5], 2);
    // A first start (no file) assigns nothing and keeps turbo speed 1.
    const InputMap fresh = inputMapFromConfiguration(Configuration());
    EXPECT_EQ(fresh.padKeys[0][kButtonA], 0);
    EXPECT_EQ(fresh.turboSpeeds[7], 1);
}
