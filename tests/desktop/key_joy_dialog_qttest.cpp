// The key and joystick dialog: which map entry each box edits, key capture through the game
// window's key table (Z is 90, Escape clears), joystick capture by the 10 ms timer from a stand-in
// joystick source, the turbo speeds, OK versus Cancel.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <SDL.h>

#include <SDL.h>

#include <set>

#include "desktop/dialog_driver.h"
#include "desktop/key_joy_dialog.h"
#include "desktop/keyboard.h"
#include "input/input_settings.h"
#include "platform/joystick_sdl.h"

namespace kaplor {
namespace {

// Joysticks whose states the test sets; the dialog polls them.
struct FakeJoysticks {
    std::vector<JoystickState> states;
    int polls = 0;
    bool closed = false;
};

class FakeSource : public JoystickSnapshotSource {
  public:
    explicit FakeSource(FakeJoysticks& js) : js_(js) {}
    int open() override { return static_cast<int>(js_.states.size()); }
    void close() override { js_.closed = true; }
    void poll(JoystickState* states, int count) override {
        ++js_.polls;
        for (int i = 0; i < count; ++i)
            states[i] = js_.states[static_cast<size_t>(i)];
    }

  private:
    FakeJoysticks& js_;
};

TEST(KeyJoyTags, EveryTagEditsItsOwnEntry) {
    InputMap map = defaultInputMap();
    struct Case {
        int tag;
        uint8_t* key;
        int32_t* joystick;
    } cases[] = {
        {10, &map.padKeys[0][kButtonUp], &map.padJoysticks[0][kButtonUp]},
        {11, &map.padKeys[0][kButtonDown], &map.padJoysticks[0][kButtonDown]},
        {12, &map.padKeys[0][kButtonLeft], &map.padJoysticks[0][kButtonLeft]},
        {13, &map.padKeys[0][kButtonRight], &map.padJoysticks[0][kButtonRight]},
        {14, &map.padKeys[0][kButtonStart], &map.padJoysticks[0][kButtonStart]},
        {15, &map.padKeys[0][kButtonSelect], &map.padJoysticks[0][kButtonSelect]},
        {16, &map.padKeys[0][kButtonA], &map.padJoysticks[0][kButtonA]},
        {17, &map.padKeys[0][kButtonB], &map.padJoysticks[0][kButtonB]},
        {18, &map.turboKeys[0], &map.turboJoysticks[0]},
        {19, &map.turboKeys[1], &map.turboJoysticks[1]},
        {36, &map.padKeys[2][kButtonA], &map.padJoysticks[2][kButtonA]},
        {38, &map.turboKeys[4], &map.turboJoysticks[4]},
        {49, &map.turboKeys[7], &map.turboJoysticks[7]},
        {50, &map.hotKeys[kHotReset], &map.hotJoysticks[kHotReset]},
        {51, &map.hotKeys[kHotSaveState], &map.hotJoysticks[kHotSaveState]},
        {52, &map.hotKeys[kHotLoadState], &map.hotJoysticks[kHotLoadState]},
        {53, &map.hotKeys[kHotSlotUp], &map.hotJoysticks[kHotSlotUp]},
        {59, &map.hotKeys[kHotScreenMode], &map.hotJoysticks[kHotScreenMode]},
        {66, &map.hotKeys[kHotShowFps], &map.hotJoysticks[kHotShowFps]},
    };
    for (const Case& c : cases) {
        const InputMapEntry e = inputMapEntry(map, c.tag);
        EXPECT_EQ(e.key, c.key) << c.tag;
        EXPECT_EQ(e.joystick, c.joystick) << c.tag;
    }
    // The 57 rows of the dialog reach 57 different entries; other tags reach none.
    std::set<uint8_t*> keys;
    std::set<int32_t*> codes;
    for (int tag = 0; tag < 80; ++tag) {
        const InputMapEntry e = inputMapEntry(map, tag);
        const bool row = (tag >= 10 && tag < 50) || (tag >= 50 && tag <= 66);
        EXPECT_EQ(e.key != nullptr, row) << tag;
        if (!e.key) continue;
        keys.insert(e.key);
        codes.insert(e.code);
    }
    EXPECT_EQ(keys.size(), 57u);
    EXPECT_EQ(codes.size(), 57u);
}

TEST(KeyJoySettings, TheMapGoesBackIntoTheConfigurationItCameFrom) {
    Configuration cfg;
    for (int p = 0; p < 4; ++p) {
        for (int k = 0; k < kConfigPadKeys; ++k) {
            cfg.keyboard[p].key[k] = uint8_t(p * 16 + k + 1);
            cfg.joystick[p].control[k] = p * 10 + k + 13;
            cfg.joystick[p].device[k] = (p + k) % 3;
        }
        cfg.keyboard[p].autoASpeed = p + 1;
        cfg.keyboard[p].autoBSpeed = 5 - p;
    }
    for (int h = 0; h < kConfigFunctionKeys; ++h) {
        cfg.functionKey[h] = uint8_t(0x70 + h);
        cfg.functionJoy[h] = h + 1;
        cfg.functionJoyDevice[h] = h % 2;
    }
    Configuration back;
    storeInputMap(inputMapFromConfiguration(cfg), back);
    for (int p = 0; p < 4; ++p) {
        for (int k = 0; k < kConfigPadKeys; ++k) {
            EXPECT_EQ(back.keyboard[p].key[k], cfg.keyboard[p].key[k]) << p << "," << k;
            EXPECT_EQ(back.joystick[p].control[k], cfg.joystick[p].control[k]) << p << "," << k;
            EXPECT_EQ(back.joystick[p].device[k], cfg.joystick[p].device[k]) << p << "," << k;
        }
        EXPECT_EQ(back.keyboard[p].autoASpeed, cfg.keyboard[p].autoASpeed);
        EXPECT_EQ(back.keyboard[p].autoBSpeed, cfg.keyboard[p].autoBSpeed);
    }
    for (int h = 0; h < kConfigFunctionKeys; ++h) {
        EXPECT_EQ(back.functionKey[h], cfg.functionKey[h]);
        EXPECT_EQ(back.functionJoy[h], cfg.functionJoy[h]);
        EXPECT_EQ(back.functionJoyDevice[h], cfg.functionJoyDevice[h]);
    }
}

class KeyJoyDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::qtApp();
        js_.states.assign(2, JoystickState{});
    }
    std::unique_ptr<TfmDefKeyJoy> open(const InputMap& map) {
        auto d = std::make_unique<TfmDefKeyJoy>(nullptr, std::make_unique<FakeSource>(js_));
        d->copyIn(map);
        return d;
    }
    // Shows the dialog on the page that holds `box` and gives `box` the focus.
    static void focus(TfmDefKeyJoy& d, QWidget* box) {
        d.show();
        d.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        auto* pages = d.findChild<QTabWidget*>("pcKJ");
        for (int i = 0; i < pages->count(); ++i)
            if (pages->widget(i)->isAncestorOf(box)) pages->setCurrentIndex(i);
        box->setFocus();
        EXPECT_TRUE(box->hasFocus());
    }
    static QLineEdit* box(TfmDefKeyJoy& d, const QString& name) {
        auto* b = d.findChild<QLineEdit*>(name);
        EXPECT_NE(b, nullptr) << name.toStdString();
        return b;
    }

    FakeJoysticks js_;
};

TEST_F(KeyJoyDialogTest, BoxesShowTheMapAndTheSeededFirstRunKeys) {
    Configuration cfg;
    seedFirstRunKeys(cfg);
    cfg.joystick[1].control[kButtonB] = 16;
    cfg.joystick[1].device[kButtonB] = 1;
    cfg.keyboard[2].autoBSpeed = 4;
    auto d = open(inputMapFromConfiguration(cfg));
    EXPECT_EQ(box(*d, "edKey16")->text(), "88");  // pad 1 A on X
    EXPECT_EQ(box(*d, "edKey17")->text(), "90");  // pad 1 B on Z
    EXPECT_EQ(box(*d, "edKey10")->text(), "38");  // Up
    EXPECT_EQ(box(*d, "edKey14")->text(), "13");  // Start on Enter
    EXPECT_EQ(box(*d, "edKey50")->text(), "113"); // reset on F2
    EXPECT_EQ(box(*d, "edKey26")->text(), "0");   // pad 2 A: none
    EXPECT_EQ(box(*d, "edJoy27")->text(), "1,16");
    EXPECT_EQ(box(*d, "edJoy16")->text(), "0,0");
    EXPECT_EQ(d->findChild<QSlider*>("tb3BA")->value(), 4);
    EXPECT_EQ(d->findChild<QSlider*>("tb1AA")->value(), 1);
}

TEST_F(KeyJoyDialogTest, EachKeyBoxNamesItsKeyInItsHintAndThePadPagesReadJoypad) {
    Configuration cfg;
    seedFirstRunKeys(cfg);
    auto d = open(inputMapFromConfiguration(cfg));
    const std::pair<const char*, const char*> cases[] = {
        {"edKey16", "88 (X)"}, {"edKey10", "38 (↑)"}, {"edKey14", "13 (Enter)"}, {"edKey50", "113 (F2)"},
        {"edKey26", "0 (未設定)"},
    };
    for (const auto& [name, hint] : cases) EXPECT_EQ(box(*d, name)->toolTip(), QString::fromUtf8(hint)) << name;
    // A key pressed into a box: the hint follows.
    QLineEdit* a = box(*d, "edKey26");
    a->setFocus();
    QTest::keyClick(a, Qt::Key_F5);
    EXPECT_EQ(a->text(), QStringLiteral("116"));
    EXPECT_EQ(a->toolTip(), QStringLiteral("116 (F5)"));
    auto* pages = d->findChild<QTabWidget*>();
    ASSERT_NE(pages, nullptr);
    QStringList captions;
    for (int i = 0; i < pages->count(); ++i) captions << pages->tabText(i);
    EXPECT_TRUE(captions.contains(QStringLiteral("ジョイパッド 1"))) << captions.join(QLatin1Char(',')).toStdString();
    for (const QString& c : captions) EXPECT_FALSE(c.startsWith(QStringLiteral("ショイ"))) << c.toStdString();
}

TEST(KeyNames, VirtualKeysHaveTheNamesOnTheirKeyCaps) {
    const std::pair<uint8_t, const char*> cases[] = {
        {'X', "X"}, {'7', "7"}, {0x70, "F1"}, {0x7B, "F12"}, {0x25, "←"}, {0x28, "↓"}, {0x20, "Space"},
        {0x0D, "Enter"}, {0x60, "Num 0"}, {0x6B, "Num +"}, {0xA1, "右Shift"}, {0xBB, "="}, {0xDC, "\\"}, {0, "未設定"},
        {0xFF, ""},
    };
    for (const auto& [vk, name] : cases) EXPECT_EQ(virtualKeyName(vk), QString::fromUtf8(name)) << int(vk);
    EXPECT_EQ(keyBoxHint(0xFF), QStringLiteral("255"));
}

TEST_F(KeyJoyDialogTest, APressedKeyIsStoredAsItsVirtualKeyAndTheFocusMovesOn) {
    auto d = open(defaultInputMap());
    QLineEdit* a = box(*d, "edKey16");
    focus(*d, a);
    QTest::keyClick(a, Qt::Key_Z);
    EXPECT_EQ(a->text(), "90");
    EXPECT_EQ(d->inputMap().padKeys[0][kButtonA], 0x5A);
    EXPECT_EQ(QApplication::focusWidget(), box(*d, "edKey17"));

    // The next box takes the arrow key, Enter and a function key without the dialog reacting.
    QLineEdit* b = box(*d, "edKey17");
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_EQ(d->inputMap().padKeys[0][kButtonB], 0x0D);
    EXPECT_TRUE(d->isVisible());
    QTest::keyClick(box(*d, "edKey18"), Qt::Key_Left);
    EXPECT_EQ(d->inputMap().turboKeys[0], 0x25);

    // Escape clears the assignment and does not close the dialog.
    focus(*d, a);
    QTest::keyClick(a, Qt::Key_Escape);
    EXPECT_EQ(a->text(), "0");
    EXPECT_EQ(d->inputMap().padKeys[0][kButtonA], 0);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->result(), 0);

    // A repeat of a held key is not a new press.
    QLineEdit* hot = box(*d, "edKey61");
    focus(*d, hot);
    QTest::keyPress(hot, Qt::Key_Equal);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Equal, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(box(*d, "edKey62"), &repeat);
    EXPECT_EQ(d->inputMap().hotKeys[kHotFrameSkipUp], kVkOemPlus);
    EXPECT_EQ(d->inputMap().hotKeys[kHotFrameSkipDown], 0);
}

TEST_F(KeyJoyDialogTest, TheTimerCapturesANewJoystickInputIntoTheFocusedBox) {
    auto d = open(defaultInputMap());
    QLineEdit* a = box(*d, "edJoy16");
    focus(*d, a);
    EXPECT_EQ(d->captureTag(), 16);
    // The first joystick's stick pushed to the left, beyond the dead zone.
    js_.states[0].axes[0] = -600;
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->text() == "0,2"; }, 2000));
    EXPECT_EQ(d->inputMap().padJoysticks[0][kButtonA], 0);
    EXPECT_EQ(d->inputMap().padJoyCodes[0][kButtonA], 2);
    EXPECT_EQ(QApplication::focusWidget(), box(*d, "edJoy17"));
    EXPECT_EQ(d->captureTag(), 17);

    // Button 3 of the second joystick.
    js_.states[0].axes[0] = 0;
    js_.states[1].buttons[3] = 0x80;
    EXPECT_TRUE(QTest::qWaitFor([&] { return box(*d, "edJoy17")->text() == "1,16"; }, 2000));
    EXPECT_EQ(d->inputMap().padJoysticks[0][kButtonB], 1);
    EXPECT_EQ(d->inputMap().padJoyCodes[0][kButtonB], 16);

    // Escape in a joystick box clears it.
    focus(*d, a);
    QTest::keyClick(a, Qt::Key_Escape);
    EXPECT_EQ(a->text(), "0,0");
    EXPECT_EQ(d->inputMap().padJoyCodes[0][kButtonA], 0);
    EXPECT_TRUE(d->isVisible());
}

TEST_F(KeyJoyDialogTest, AnInputHeldWhileEnteringTheBoxMustBePressedAgain) {
    auto d = open(defaultInputMap());
    struct Case {
        int joystick;
        int axis; // -1: a button
        int value;
        int expectedCode;
    } cases[] = {
        {0, 0, 900, 1}, {0, 1, 500, 3}, {0, 1, -500, 4}, {1, 2, 1000, 5},
        {0, 3, -1, 8},  {1, 5, 1, 11},  {1, -1, 0, 13},  {0, -1, 31, 44},
    };
    for (const Case& c : cases) {
        js_.states.assign(2, JoystickState{});
        const auto press = [&](bool on) {
            JoystickState& s = js_.states[static_cast<size_t>(c.joystick)];
            if (c.axis >= 0)
                s.axes[c.axis] = on ? c.value : 0;
            else
                s.buttons[c.value] = on ? 0x80 : 0;
        };
        press(true);
        d->edJoyEnter(56);
        d->tmJoystickTimer();
        EXPECT_EQ(d->inputMap().hotJoyCodes[kHotCheatSwitch], 0) << c.expectedCode;
        press(false);
        d->tmJoystickTimer();
        press(true);
        d->tmJoystickTimer();
        EXPECT_EQ(d->inputMap().hotJoyCodes[kHotCheatSwitch], c.expectedCode);
        EXPECT_EQ(d->inputMap().hotJoysticks[kHotCheatSwitch], c.joystick) << c.expectedCode;
        d->edJKeyDown(56);
        d->edJoyExit();
    }
    // Without a focused joystick box the timer takes nothing.
    js_.states.assign(2, JoystickState{});
    d->tmJoystickTimer();
    js_.states[0].buttons[0] = 0x80;
    d->tmJoystickTimer();
    EXPECT_EQ(d->inputMap().hotJoyCodes[kHotCheatSwitch], 0);
}

TEST_F(KeyJoyDialogTest, TurboTrackBarsSetTheirSpeeds) {
    auto d = open(defaultInputMap());
    const char* bars[kTurboButtons] = {"tb1AA", "tb1BA", "tb2AA", "tb2BA",
                                       "tb3AA", "tb3BA", "tb4AA", "tb4BA"};
    for (int t = 0; t < kTurboButtons; ++t) {
        auto* bar = d->findChild<QSlider*>(bars[t]);
        ASSERT_NE(bar, nullptr) << bars[t];
        EXPECT_EQ(bar->minimum(), 1);
        EXPECT_EQ(bar->maximum(), 5);
        bar->setValue(5 - t % 4);
        EXPECT_EQ(d->inputMap().turboSpeeds[t], 5 - t % 4) << bars[t];
    }
}

TEST_F(KeyJoyDialogTest, OkCopiesTheAssignmentsBackCancelLeavesThem) {
    Configuration before;
    seedFirstRunKeys(before);
    const auto edit = [](QDialog& dialog) {
        auto& d = static_cast<TfmDefKeyJoy&>(dialog);
        d.ed3BAKeyDown(16, 'K');
        d.ed3BAKeyDown(50, kVkEscape);
        d.findChild<QSlider*>("tb3BA")->setValue(5);
        // The play keys' page: rewind on R, pause cleared.
        ASSERT_NE(d.findChild<QWidget*>("tsPlay"), nullptr);
        d.ed3BAKeyDown(kPlayTagFirst + kPlayRewind, 'R');
        d.ed3BAKeyDown(kPlayTagFirst + kPlayPause, kVkEscape);
    };
    for (const char* end : {"btCancel", "escape"}) {
        Configuration cfg = before;
        test::whenModalShown([&](QDialog& dialog) {
            edit(dialog);
            if (std::string(end) == "escape")
                QTest::keyClick(dialog.findChild<QWidget*>("btOK"), Qt::Key_Escape);
            else
                test::clickButton(dialog, end);
        });
        EXPECT_FALSE(showKeyJoyDialog(nullptr, cfg)) << end;
        EXPECT_EQ(cfg.keyboard[0].key[kButtonA], 'X') << end;
        EXPECT_EQ(cfg.functionKey[kHotReset], kVkF1 + 1) << end;
        EXPECT_EQ(cfg.keyboard[2].autoBSpeed, before.keyboard[2].autoBSpeed) << end;
        EXPECT_EQ(cfg.play.keys, defaultPlayKeys()) << end;
    }
    Configuration cfg = before;
    test::whenModalShown([&](QDialog& dialog) {
        edit(dialog);
        test::clickButton(dialog, "btOK");
    });
    EXPECT_TRUE(showKeyJoyDialog(nullptr, cfg));
    EXPECT_EQ(cfg.keyboard[0].key[kButtonA], 'K');
    EXPECT_EQ(cfg.functionKey[kHotReset], 0);
    EXPECT_EQ(cfg.keyboard[2].autoBSpeed, 5);
    EXPECT_EQ(cfg.keyboard[0].key[kButtonB], 'Z');
    EXPECT_EQ(cfg.play.keys.keys[kPlayRewind], 'R');
    EXPECT_EQ(cfg.play.keys.keys[kPlayPause], 0);
    EXPECT_EQ(cfg.play.keys.keys[kPlayFastForward], 0x09);  // untouched: Tab
}

TEST_F(KeyJoyDialogTest, TheSlotKeysHaveAPageOfTheirOwnAndGoBackOnOkOnly) {
    {
        auto d = open(defaultInputMap());
        EXPECT_EQ(box(*d, "edKey80")->text(), QStringLiteral("36")) << "Home by default";
        EXPECT_EQ(box(*d, "edKey81")->text(), QStringLiteral("0"));
        EXPECT_EQ(box(*d, "edJoy80")->text(), QStringLiteral("0,0"));
        QLineEdit* window = box(*d, "edKey80");
        focus(*d, window);
        QTest::keyClick(window, Qt::Key_F8);
        EXPECT_EQ(d->slotWindowKey, kVkF1 + 7);
        EXPECT_EQ(window->text(), QStringLiteral("119"));
        EXPECT_TRUE(box(*d, "edKey81")->hasFocus()) << "the focus moves on";
        QTest::keyClick(box(*d, "edKey81"), Qt::Key_End);
        EXPECT_EQ(d->undoLoadKey, 0x23);
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_EQ(d->slotWindowKey, 0);
        // A joystick button goes into the slot window's joystick box.
        QLineEdit* windowJoy = box(*d, "edJoy80");
        focus(*d, windowJoy);
        js_.states[1].buttons[4] = 0x80;
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowJoy->text() == "1,17"; }, 2000));
        js_.states[1].buttons[4] = 0;
        EXPECT_EQ(d->slotWindowJoystick, 1);
        EXPECT_EQ(d->slotWindowJoyCode, 17);
        // The pad and hot-key map is not touched.
        EXPECT_EQ(d->inputMap(), defaultInputMap());
    }
    for (const char* end : {"btCancel", "btOK"}) {
        Configuration cfg;
        test::whenModalShown([&](QDialog& dialog) {
            auto& d = static_cast<TfmDefKeyJoy&>(dialog);
            d.ed3BAKeyDown(80, 'S');
            d.ed3BAKeyDown(81, 'U');
            d.undoLoadJoystick = 1;
            d.undoLoadJoyCode = 20;
            test::clickButton(dialog, end);
        });
        const bool ok = std::string(end) == "btOK";
        EXPECT_EQ(showKeyJoyDialog(nullptr, cfg), ok);
        EXPECT_EQ(cfg.slotWindowKey, ok ? 'S' : 0x24) << end;
        EXPECT_EQ(cfg.undoLoadKey, ok ? 'U' : 0) << end;
        EXPECT_EQ(cfg.undoLoadJoystick, ok ? 1 : 0) << end;
        EXPECT_EQ(cfg.undoLoadJoyCode, ok ? 20 : 0) << end;
    }
}

TEST_F(KeyJoyDialogTest, ClosesItsJoysticksAndFitsTheSmallestScreen) {
    {
        auto d = open(defaultInputMap());
        EXPECT_EQ(d->joystickCount(), 2);
        d->show();
        auto* pages = d->findChild<QTabWidget*>("pcKJ");
        ASSERT_EQ(pages->count(), 7);  // hot keys, play keys, state slots, four pads
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            EXPECT_LE(d->frameGeometry().width(), test::kScreenWidth) << i;
            EXPECT_LE(d->frameGeometry().height(), test::kScreenHeight) << i;
        }
        EXPECT_FALSE(js_.closed);
    }
    EXPECT_TRUE(js_.closed);
}

// The program's own joystick set behind the dialog, on an SDL virtual joystick.
TEST(KeyJoySystemJoysticks, CaptureReadsTheProgramsJoystickSet) {
    test::qtApp();
    prepareSdl();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    const int before = SDL_NumJoysticks();
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 16, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    joystickDriver = sdlJoystickDriver();
    {
        TfmDefKeyJoy d;
        d.copyIn(defaultInputMap());
        ASSERT_EQ(d.joystickCount(), before + 1);
        ASSERT_TRUE(joysticks.isOpen);
        SDL_Joystick* pad = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
        ASSERT_NE(pad, nullptr);
        d.edJoyEnter(21); // pad 2 Down
        SDL_JoystickSetVirtualAxis(pad, 1, 32767);
        d.tmJoystickTimer();
        EXPECT_EQ(d.inputMap().padJoyCodes[1][kButtonDown], 3);
        EXPECT_EQ(d.inputMap().padJoysticks[1][kButtonDown], before);
    }
    EXPECT_FALSE(joysticks.isOpen); // the dialog closed the set it opened
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
        if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    joystickDriver = JoystickDriver{};
}

} // namespace
} // namespace kaplor
