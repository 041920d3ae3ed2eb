// The SDL joystick set, driven through SDL's virtual joysticks: enumeration, axis scaling with
// the dead zone, buttons and hats, and reacquiring a device that was unplugged.
#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>

#include "desktop/keyboard.h"
#include "input/pads.h"
#include "platform/joystick_sdl.h"
#include "settings/config.h"
#include "support/test_image.h"

namespace kaplor {
namespace {

TEST(JoystickAxis, ScalesToAThousandWithHalfTheTravelDead) {
    struct Case {
        int32_t raw, scaled;
    } cases[] = {
        {0, 0},          {16383, 0},     {-16384, 0},   {16384, 1},      {-16385, -1},
        {24576, 501},    {-24576, -500}, {32767, 1000}, {-32768, -1000}, {32000, 954},
    };
    for (const Case& c : cases) EXPECT_EQ(scaleJoystickAxis(c.raw), c.scaled) << c.raw;
    EXPECT_EQ(scaleJoystickSlider(32767), 1000);
    EXPECT_EQ(scaleJoystickSlider(-32768), -1000);
    EXPECT_EQ(scaleJoystickSlider(0), 0);
}

class JoystickSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        joystickDriver = sdlJoystickDriver();
    }
    void TearDown() override {
        closeJoysticks();
        sdlSetControllerMappingFile("");
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        joystickDriver = JoystickDriver{};
    }
    static int attachPad() { return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 8, 32, 1); }
    // The opened handle of the virtual device at `index`, to move its controls.
    static SDL_Joystick* handleOf(int index) { return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index)); }
};

TEST_F(JoystickSetTest, NoDeviceLeavesTheSetClosed) {
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is attached";
    EXPECT_FALSE(openJoysticks());
    EXPECT_FALSE(joysticks.isOpen);
    EXPECT_FALSE(joystickInputDown(0, 13));
}

TEST_F(JoystickSetTest, AxesButtonsAndHatsOfTheOpenedDevicesAreRead) {
    const int before = SDL_NumJoysticks();
    ASSERT_GE(attachPad(), 0) << SDL_GetError();
    ASSERT_GE(attachPad(), 0) << SDL_GetError();
    ASSERT_TRUE(openJoysticks());
    EXPECT_EQ(joysticks.count, before + 2);
    SDL_Joystick* first = handleOf(before);
    SDL_Joystick* second = handleOf(before + 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    SDL_JoystickSetVirtualAxis(first, 0, 32767);    // X right
    SDL_JoystickSetVirtualAxis(first, 1, 10000);    // Y inside the dead zone
    SDL_JoystickSetVirtualAxis(first, 5, -32768);   // Z rotation negative
    SDL_JoystickSetVirtualAxis(first, 6, 32767);    // first slider
    SDL_JoystickSetVirtualButton(first, 0, 1);
    SDL_JoystickSetVirtualButton(first, 31, 1);
    SDL_JoystickSetVirtualHat(first, 0, SDL_HAT_RIGHTDOWN);
    SDL_JoystickSetVirtualButton(second, 4, 1);
    pollJoysticks();

    const JoystickState& s = joysticks.states[before];
    EXPECT_EQ(s.axes[0], 1000);
    EXPECT_EQ(s.axes[1], 0);
    EXPECT_EQ(s.axes[5], -1000);
    EXPECT_EQ(s.sliders[0], 1000);
    EXPECT_EQ(s.buttons[0], 0x80);
    EXPECT_EQ(s.buttons[1], 0);
    EXPECT_EQ(s.buttons[31], 0x80);
    EXPECT_EQ(s.pov[0], 13500u);
    EXPECT_EQ(s.pov[1], 0xFFFFFFFFu);

    EXPECT_TRUE(joystickInputDown(before, 1));       // X positive
    EXPECT_FALSE(joystickInputDown(before, 2));      // X negative
    EXPECT_FALSE(joystickInputDown(before, 3));      // Y positive: inside the dead zone
    EXPECT_TRUE(joystickInputDown(before, 12));      // Z rotation negative
    EXPECT_TRUE(joystickInputDown(before, 13));      // button 0
    EXPECT_TRUE(joystickInputDown(before, 44));      // button 31
    EXPECT_FALSE(joystickInputDown(before, 17));     // button 4 of the other joystick
    EXPECT_TRUE(joystickInputDown(before + 1, 17));
    EXPECT_FALSE(joystickInputDown(before + 2, 13)); // no such joystick
}

TEST_F(JoystickSetTest, AnUnpluggedDeviceReadsUpAndIsReacquiredWhenItComesBack) {
    const int before = SDL_NumJoysticks();
    const int index = attachPad();
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(openJoysticks());
    SDL_JoystickSetVirtualButton(handleOf(index), 2, 1);
    pollJoysticks();
    ASSERT_TRUE(joystickInputDown(before, 15));
    EXPECT_EQ(sdlJoysticksAttached(), before + 1);

    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    pollJoysticks();
    EXPECT_FALSE(joystickInputDown(before, 15));
    EXPECT_EQ(sdlJoysticksAttached(), before);
    EXPECT_TRUE(joysticks.isOpen);

    const int again = attachPad();
    ASSERT_GE(again, 0);
    pollJoysticks();  // finds the device and takes it back
    EXPECT_EQ(sdlJoysticksAttached(), before + 1);
    SDL_JoystickSetVirtualButton(handleOf(again), 2, 1);
    pollJoysticks();
    EXPECT_TRUE(joystickInputDown(before, 15));
}

// A game controller's inputs carry their standard names, a first start's pad 1 goes on it (A and B
// where the console has them, Back/Start, the left stick, turbo on X/Y), and a joystick plugged in
// while the set is open is taken in by the polling. (SDL lays out its virtual controllers itself,
// as a pad with a:b0, b:b1, x:b2, y:b3, back:b4, start:b6, leftx:a0, lefty:a1; a layouts file
// cannot change that, so the file given here only must not get in the way.)
TEST_F(JoystickSetTest, ControllersAreNamedMappedAndTakenInWhenPluggedIn) {
    const int before = SDL_NumJoysticks();
    const int index = attachPad();
    ASSERT_GE(index, 0) << SDL_GetError();
    const std::string file = kaplor::test::tempDir() + "gamecontrollerdb.txt";
    std::ofstream(file) << "# no layouts here\nnot a layout line\n";
    sdlSetControllerMappingFile(file);
    ASSERT_TRUE(openJoysticks());
    EXPECT_EQ(sdlJoystickInputName(before, 13 + 0), "A");
    EXPECT_EQ(sdlJoystickInputName(before, 13 + 6), "Start");
    EXPECT_EQ(sdlJoystickInputName(before, 13 + 9), "LB");
    EXPECT_EQ(sdlJoystickInputName(before, 4), "Left stick up");  // axis 1, minus
    EXPECT_EQ(sdlJoystickInputName(before, 13 + 31), "");
    EXPECT_EQ(sdlJoystickInputName(before + 5, 13), "");

    ControllerDefaults d;
    ASSERT_TRUE(sdlControllerDefaults(d));
    EXPECT_EQ(d.joystick, before);
    const struct {
        int button;
        int code;
    } expected[] = {{kButtonA, 13 + 1}, {kButtonB, 13 + 0}, {kButtonSelect, 13 + 4}, {kButtonStart, 13 + 6},
                    {kButtonUp, 4},     {kButtonDown, 3},   {kButtonLeft, 2},        {kButtonRight, 1}};
    for (const auto& e : expected) EXPECT_EQ(d.codes[e.button], e.code) << e.button;
    EXPECT_EQ(d.turboA, 13 + 3);
    EXPECT_EQ(d.turboB, 13 + 2);

    // Plugged in while the set is open: taken in within half a second of polls, read, unnamed
    // (a joystick SDL knows no layout for).
    const int later = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
    ASSERT_GE(later, 0) << SDL_GetError();
    for (int poll = 0; poll < 40 && joysticks.count < before + 2; ++poll) pollJoysticks();
    ASSERT_EQ(joysticks.count, before + 2);
    SDL_JoystickSetVirtualButton(handleOf(later), 1, 1);
    pollJoysticks();
    EXPECT_TRUE(joystickInputDown(before + 1, 14));
    EXPECT_EQ(sdlJoystickInputName(before + 1, 14), "");
    closeJoysticks();

    // A first start finds the controller and sets pad 1 on it; without one, nothing changes.
    Configuration cfg;
    ASSERT_TRUE(seedFirstRunController(cfg));
    EXPECT_EQ(cfg.joystick[0].control[kButtonA], 13 + 1);
    EXPECT_EQ(cfg.joystick[0].device[kButtonA], before);
    EXPECT_EQ(cfg.joystick[0].control[9], 13 + 2);  // turbo B
    EXPECT_EQ(cfg.joystick[1].control[kButtonA], 0);
}

TEST_F(JoystickSetTest, ASetOpenedWithoutDevicesTakesOneInWhenItIsPluggedIn) {
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is attached";
    EXPECT_FALSE(openJoysticks());
    Configuration cfg;
    EXPECT_FALSE(seedFirstRunController(cfg));
    EXPECT_EQ(cfg.joystick[0].control[kButtonA], 0);
    EXPECT_FALSE(openJoysticks());
    const int index = attachPad();
    ASSERT_GE(index, 0) << SDL_GetError();
    for (int poll = 0; poll < 40 && !joysticks.isOpen; ++poll) pollJoysticks();
    ASSERT_TRUE(joysticks.isOpen);
    EXPECT_EQ(joysticks.count, 1);
    SDL_JoystickSetVirtualButton(handleOf(index), 3, 1);
    pollJoysticks();
    EXPECT_TRUE(joystickInputDown(0, 16));
}

}  // namespace
}  // namespace kaplor
