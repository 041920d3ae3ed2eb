// The game window running the demo program: its picture, Escape, the switch between window and
// full screen with the emulation paused around it, and the requests the emulation thread posts
// (hot-key actions handed to the window's runner reach the window as queued calls).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "core/machine.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "desktop/display.h"
#include "desktop/game_window.h"
#include "desktop/japanese_text.h"
#include "desktop/keyboard.h"
#include "desktop/qt_app.h"
#include "input/pads.h"
#include "platform/audio_sdl.h"
#include "runner/actions.h"
#include "runner/runner.h"
#include "settings/config.h"
#include "sound/sound.h"
#include "sound/sound_stream.h"
#include "support/test_image.h"
#include "tools/cheat.h"
#include "video/palette.h"

// The display device of these windows, as main() owns the program's.
static kaplor::DisplayDevice display;


namespace kaplor {
namespace {

std::string demoImage() { return std::string(KAPLOR_ASSET_DIR) + "/demo.nes"; }

bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

using test::waitFor;

class GameWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fileExists(demoImage())) GTEST_SKIP() << "demo program not built";
        test::qtApp();
        static bool once = [] {
            displayCreate(display);
            return true;
        }();
        (void)once;
        display.forcedWindowDepth = 32;
        cfg_ = Configuration();
        cfg_.soundEnable = 0;  // one test turns it on
        cfg_.paletteNumber = 7;
        // The offscreen platform gives no window the activation back after a dialog, as a window
        // manager would: only the background test below pauses on it.
        cfg_.play.pauseInBackground = 0;
        const std::string folder = std::string(KAPLOR_ASSET_DIR) + "/";
        cfg_.saveDir = cfg_.rtsDir = cfg_.cheatDir = cfg_.picDir = folder;
    }
    void TearDown() override {
        if (findGameWindow()) {
            findGameWindow()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        display.forcedWindowDepth = 0;
        setAudioDevice(nullptr);
        soundSetOutput(0, 44100, 735);
    }

    TfmPlay* start() {
        const uint32_t before = display.framesPresented.load();
        TfmPlay* form = openGameWindow(display, cfg_, demoImage());
        EXPECT_TRUE(waitFor([&] {
            return display.framesPresented.load() > before && form->runner().threadRunning();
        }));
        return form;
    }
    static bool framesAdvance(uint32_t count = 5) {
        const uint32_t from = display.framesPresented.load();
        return waitFor([&] { return display.framesPresented.load() >= from + count; });
    }
    static void press(QWidget* w, int key, bool down) {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }

    Configuration cfg_;
};

// Compares the window's picture with the machine's frame buffer seen through the palette, while
// the emulation is paused (the last presented frame is then the frame buffer's).
void expectPictureMatchesFrameBuffer(const QImage& picture, int scale) {
    ASSERT_FALSE(picture.isNull());
    ASSERT_NE(mem.frameBuffer, nullptr);
    int wrong = 0;
    for (int y = 0; y < 240 && wrong < 5; ++y)
        for (int x = 0; x < 256 && wrong < 5; ++x) {
            const int colour = (mem.frameBuffer[y * kFrameBufferPitch + 8 + x] - frameBufferColourOffset()) & 63;
            const QRgb got = picture.pixel(x * scale + scale / 2, y * scale + scale / 2) & 0xFFFFFF;
            if (got != builtInColour(7, colour)) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " for colour " << colour;
                ++wrong;
            }
        }
}

TEST_F(GameWindowTest, ShowsTheRunningDemoAsTheMachineDrewIt) {
    cfg_.windowSize = 2;
    TfmPlay* form = start();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->size(), QSize(512, 480));
    // The caption names the file, not its whole path.
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("KAPLOR実行中 demo.nes"));
    ASSERT_TRUE(framesAdvance(20));
    form->runner().pause();
    // The grabbed window: 256 x 240 stretched over 512 x 480.
    expectPictureMatchesFrameBuffer(form->grab().toImage(), 2);
    expectPictureMatchesFrameBuffer(displayLatestPicture(display), 1);
    // The demo draws more than one colour.
    int colours = 0;
    bool seen[64] = {};
    for (int i = 0; i < kFrameBufferSize; ++i)
        if (!seen[mem.frameBuffer[i] & 63]) seen[mem.frameBuffer[i] & 63] = true, ++colours;
    EXPECT_GT(colours, 4);
    form->runner().resume();
}

TEST_F(GameWindowTest, EscapeClosesTheWindowAndReleasesEverything) {
    cfg_.defaultScreenMode = 1;  // start in full screen
    TfmPlay* form = start();
    ASSERT_TRUE(form->fullScreen);
    EXPECT_EQ(form->cursor().shape(), Qt::BlankCursor);
    // A request queued just before the end: it is still waiting when the window goes.
    form->postWindowRequest(kActionScreenMode);
    QPointer<TfmPlay> guard(form);
    press(form, Qt::Key_Escape, true);
    // The window is deleted later; its runner has already ended the thread and the game.
    ASSERT_FALSE(guard.isNull());
    EXPECT_FALSE(form->runner().threadRunning());
    EXPECT_FALSE(form->runner().isOpen());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(findGameWindow(), nullptr);
    EXPECT_EQ(mem.cpu, nullptr);
    EXPECT_FALSE(display.created);
    // The request that arrives after the end reaches no window.
    QCoreApplication::processEvents();
    EXPECT_EQ(findGameWindow(), nullptr);
}

TEST_F(GameWindowTest, AnImageThatDoesNotLoadClosesTheWindowAtOnce) {
    const uint32_t framesBefore = framesRun;
    TfmPlay* form = openGameWindow(display, cfg_, std::string(KAPLOR_ASSET_DIR) + "/no-such-image.nes");
    ASSERT_NE(form, nullptr);
    QPointer<TfmPlay> guard(form);
    bool threadRan = false;
    EXPECT_TRUE(waitFor([&] {
        if (guard) threadRan = threadRan || guard->runner().threadRunning() || guard->gameStarted();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return findGameWindow() == nullptr;
    }));
    // No thread ran a machine: nothing is loaded and no frame ended.
    EXPECT_FALSE(threadRan);
    EXPECT_EQ(mem.cpu, nullptr);
    EXPECT_EQ(framesRun, framesBefore);
    EXPECT_FALSE(display.created);
}

TEST_F(GameWindowTest, FullScreenSwitchPausesKeepsTheGameAndReleasesHeldKeys) {
    TfmPlay* form = start();
    ASSERT_FALSE(form->fullScreen);
    ASSERT_TRUE(framesAdvance());
    uint8_t* const machine = mem.cpu;
    const uint32_t framesBefore = framesRun;
    keyboardSetKey('X', true);

    // The request comes from the emulation thread, as a hot key's does.
    form->runner().post(kActionScreenMode);
    ASSERT_TRUE(waitFor([&] { return form->fullScreen; }));
    EXPECT_EQ(display.cooperativeFlags, kCooperativeFullScreen);
    EXPECT_TRUE(display.created);
    EXPECT_TRUE(form->isFullScreen());
    EXPECT_EQ(form->cursor().shape(), Qt::BlankCursor);
    EXPECT_FALSE(keyboardKeyDown('X'));
    // Running again, on the same machine, without a reset.
    ASSERT_TRUE(framesAdvance());
    EXPECT_EQ(form->runner().pauseDepth(), 0);
    EXPECT_EQ(mem.cpu, machine);
    EXPECT_GT(framesRun, framesBefore);
    form->runner().pause();
    const QImage full = displayLatestPicture(display);
    EXPECT_EQ(full.width(), 256);  // no flipping surface: the picture alone
    expectPictureMatchesFrameBuffer(full, 1);
    form->runner().resume();

    form->runner().post(kActionScreenMode);
    ASSERT_TRUE(waitFor([&] { return !form->fullScreen; }));
    EXPECT_EQ(display.cooperativeFlags, kCooperativeNormal);
    EXPECT_EQ(form->size(), QSize(256, 240));
    EXPECT_NE(form->cursor().shape(), Qt::BlankCursor);
    ASSERT_TRUE(framesAdvance());
    form->runner().pause();
    expectPictureMatchesFrameBuffer(displayLatestPicture(display), 1);
    form->runner().resume();
}

TEST_F(GameWindowTest, KeysPressedInTheWindowReachThePadsOfTheRunningGame) {
    seedFirstRunKeys(cfg_);
    TfmPlay* form = start();
    press(form, Qt::Key_X, true);  // pad 1 A
    EXPECT_TRUE(keyboardKeyDown('X'));
    ASSERT_TRUE(framesAdvance(2));
    form->runner().pause();
    EXPECT_EQ(padSerialRead(0, kButtonA), 1);
    EXPECT_EQ(padSerialRead(0, kButtonB), 0);
    form->runner().resume();
    press(form, Qt::Key_X, false);
    EXPECT_FALSE(keyboardKeyDown('X'));
    ASSERT_TRUE(framesAdvance(2));
    form->runner().pause();
    EXPECT_EQ(padSerialRead(0, kButtonA), 0);
    form->runner().resume();
}

TEST_F(GameWindowTest, DialogRequestsOpenTheirDialogsWithTheGamePaused) {
    TfmPlay* form = start();
    const struct {
        uint32_t code;
        const char* title;
    } cases[] = {{kActionCheatEditor, "チートエディタ"}, {kActionBarcode, "バーコード入力"}, {kActionRomInfo, "ROMの情報"}};
    for (const auto& c : cases) {
        QString seen;
        bool pausedDuring = false;
        // Closes the modal dialog once it has been up for one tick of the timer, in which the
        // game showed no frame.
        QTimer closer;
        uint32_t framesWhenSeen = 0;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                if (seen.isEmpty()) {
                    seen = modal->windowTitle();
                    framesWhenSeen = display.framesPresented.load();
                    return;
                }
                pausedDuring =
                    form->runner().pauseDepth() > 0 && display.framesPresented.load() == framesWhenSeen;
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            }
        });
        closer.start(20);
        // The request comes from the emulation thread, as a hot key's does.
        form->runner().post(c.code);
        ASSERT_TRUE(waitFor([&] { return !seen.isEmpty() && !QApplication::activeModalWidget(); }))
            << c.title;
        closer.stop();
        EXPECT_EQ(seen, QString::fromUtf8(c.title));
        EXPECT_TRUE(pausedDuring);
        EXPECT_TRUE(framesAdvance());  // resumed
        EXPECT_FALSE(form->cheatEditorOpen || form->barcodeOpen || form->romInfoOpen);
    }
}

TEST_F(GameWindowTest, LocksComeFromTheCheatFileAndGoBackToIt) {
    const std::string folder = test::tempDir() + "cheat files/";
    std::filesystem::create_directories(folder);
    cfg_.cheatDir = folder;
    cfg_.cheatEnable = 1;
    const std::string file = folder + "demo.cht";
    // One lock in the cartridge RAM area, which the demo leaves alone: $6F00 = $5A.
    {
        std::ofstream out(file, std::ios::binary);
        const char bytes[] = {1, 0, 0, 0, 0x00, 0x6F, 0x5A};
        out.write(bytes, sizeof bytes);
    }
    TfmPlay* form = start();
    ASSERT_EQ(cheats.LockCount, 1);
    ASSERT_TRUE(framesAdvance());
    form->runner().pause();
    EXPECT_EQ(mem.cpu[0x6F00], 0x5A);
    AddLock(0x6F01, 0x11);  // as the cheat editor would, while paused
    form->runner().resume();
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, (std::vector<char>{2, 0, 0, 0, 0x00, 0x6F, 0x5A, 0x01, 0x6F, 0x11}));
}

TEST_F(GameWindowTest, TheSlotKeysOpenTheSlotWindowPausedAndUndoTheLastLoad) {
    const std::string folder = test::tempDir() + "slot keys/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    cfg_.rtsDir = folder;
    cfg_.undoLoadKey = 0x23;  // End; Home stays the slot window's
    TfmPlay* form = start();
    // Home brings up the real slot window, with the game paused.
    QString seen;
    bool pausedDuring = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            seen = dialog->windowTitle();
            pausedDuring = form->runner().pauseDepth() > 0;
            dialog->reject();
        }
    });
    closer.start(20);
    press(form, Qt::Key_Home, true);
    press(form, Qt::Key_Home, false);
    closer.stop();
    EXPECT_EQ(seen, QStringLiteral("ステートスロット"));
    EXPECT_TRUE(pausedDuring);
    EXPECT_FALSE(form->slotWindowOpen);
    EXPECT_EQ(form->runner().pauseDepth(), 0);
    EXPECT_TRUE(framesAdvance());

    // End undoes a load made by the hot key, once; the game runs on from where it was.
    Runner& runner = form->runner();
    runner.post(kActionSaveState);
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(folder + "demo.rts.png"); }));
    ASSERT_TRUE(framesAdvance(30));
    runner.post(kActionLoadState);
    // The load happens on the emulation thread at the next picture's end: look once a few
    // pictures later, with the thread paused.
    ASSERT_TRUE(framesAdvance(3));
    runner.pause();
    const bool undoable = runner.canUndoLoad();
    runner.resume();
    ASSERT_TRUE(undoable);
    press(form, Qt::Key_End, true);
    press(form, Qt::Key_End, false);
    EXPECT_FALSE(runner.canUndoLoad());
    EXPECT_STREQ(runner.log.message, "ロードを取り消しました");
    press(form, Qt::Key_End, true);
    press(form, Qt::Key_End, false);
    EXPECT_STREQ(runner.log.message, "取り消すロードがありません");
    EXPECT_TRUE(framesAdvance());
}

TEST_F(GameWindowTest, ADialogFromFullScreenRunsPausedInAWindowAndCannotBeReentered) {
    cfg_.defaultScreenMode = 1;
    TfmPlay* form = start();
    ASSERT_TRUE(form->fullScreen);
    int shown = 0;
    bool pausedDuring = false;
    bool windowDuring = false;
    form->cheatEditorDialog = [&](TfmPlay& f) {
        ++shown;
        pausedDuring = f.runner().pauseDepth() > 0;
        windowDuring = !f.fullScreen && display.cooperativeFlags == kCooperativeNormal;
        // A second request while the dialog is up, handled by the dialog's own event loop.
        f.postWindowRequest(kActionCheatEditor);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    form->postWindowRequest(kActionCheatEditor);
    ASSERT_TRUE(waitFor([&] { return shown > 0 && form->fullScreen && !form->cheatEditorOpen; }));
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(pausedDuring);
    EXPECT_TRUE(windowDuring);
    ASSERT_TRUE(framesAdvance());
    EXPECT_EQ(display.cooperativeFlags, kCooperativeFullScreen);
}

TEST_F(GameWindowTest, RunsWithSoundOnTheDummyDevice) {
    // The desktop's audio device, on SDL's dummy driver (SDL_AUDIODRIVER=dummy).
    setAudioDevice(sdlAudioDevice());
    cfg_.soundEnable = 1;
    TfmPlay* form = start();
    ASSERT_TRUE(framesAdvance(30));
    EXPECT_TRUE(form->runner().settings().sound);
    EXPECT_TRUE(soundStreamRunning());
    EXPECT_EQ(form->runner().pacer().soundFeedOn.load(), 1);
    QPointer<TfmPlay> guard(form);
    form->close();
    ASSERT_FALSE(guard.isNull());  // deleted later
    EXPECT_FALSE(soundStreamRunning());
    EXPECT_FALSE(form->runner().threadRunning());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(soundStreamRunning());
}

// A device that never opens: a machine without sound hardware or server.
bool neverOpens(LoopingBuffer&, int32_t) { return false; }
void nothingToClose() {}
const AudioDevice kNoDevice = {neverOpens, nothingToClose};

TEST_F(GameWindowTest, WithoutASoundDeviceTheWindowSaysSoOnceAndRunsSilently) {
    setAudioDevice(&kNoDevice);
    cfg_.soundEnable = 1;
    TfmPlay* form = start();
    EXPECT_TRUE(form->soundMissing());
    EXPECT_FALSE(soundStreamRunning());
    // On the screen (the overlay's message) and in the caption for as long as it runs.
    EXPECT_EQ(QString::fromUtf8(display.message), noSoundDeviceText());
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral("(音なし)"))) << form->windowTitle().toStdString();
    ASSERT_TRUE(framesAdvance(5));
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // With a device, or with sound switched off, nothing is said.
    for (int sound : {1, 0}) {
        setAudioDevice(sdlAudioDevice());
        cfg_.soundEnable = sound;
        display.message[0] = '\0';
        form = start();
        EXPECT_FALSE(form->soundMissing()) << sound;
        EXPECT_STREQ(display.message, "") << sound;
        EXPECT_FALSE(form->windowTitle().contains(QStringLiteral("音なし"))) << sound;
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(GameWindowTest, OurOwnOverlayFailuresAreJapaneseTheActionsMessagesStayEnglish) {
    const struct {
        std::string sent;
        const char* shown;
    } cases[] = {
        {"Real Time Save Slot 3", "Real Time Save Slot 3"},
        {"Real Time Save to /s/demo.rts", "Real Time Save to /s/demo.rts"},
        {"Frame Skip Auto", "Frame Skip Auto"},
        {failureMessage("Real Time Save", std::strerror(EACCES), "/s/demo.rts"),
         "ステートの保存に失敗: アクセスが拒否されました - /s/demo.rts"},
        {failureMessage("Real Time Load", "not a save state of this game", "/s/a - b.rts"),
         "ステートの読み込みに失敗: このゲームのステートファイルではありません - /s/a - b.rts"},
        {"Reset; " + failureMessage("Battery Save", std::strerror(ENOSPC), "/s/demo.sav"),
         "Reset; バッテリーの保存に失敗: ディスクに空きがありません - /s/demo.sav"},
        {failureMessage("Screen Save", "some reason we have no text for", "/p/x.png"),
         "画面の保存に失敗: some reason we have no text for - /p/x.png"},
    };
    DesktopFrontEnd front(display);
    for (const auto& c : cases) {
        EXPECT_EQ(QString::fromStdString(japaneseOverlayMessage(c.sent)), QString::fromUtf8(c.shown)) << c.sent;
        // On the screen, cut to the overlay's 99 bytes (three per kana) from the front.
        front.showMessage(c.sent.c_str());
        const std::string shown = c.shown;
        EXPECT_EQ(std::string(display.message), shown.substr(0, std::strlen(display.message))) << c.sent;
        EXPECT_GE(std::strlen(display.message), std::min<size_t>(shown.size(), 97)) << c.sent;
    }
    display.messageFrames = 0;
}

TEST_F(GameWindowTest, ADroppedImageReplacesTheRunningGameAndABadOneIsReported) {
    std::vector<std::string> reported;
    const auto savedBox = showFailureBox;
    showFailureBox = [&](const std::string& text) { reported.push_back(text); };
    TfmPlay* form = start();
    ASSERT_TRUE(framesAdvance());

    // Files that do not run: the box names the file and the reason; the demo keeps running.
    const std::string text = test::writeTempFile("readme.txt", {'h', 'i', '\n'});
    const struct {
        std::string path;
        std::string report;
    } bad[] = {
        {test::tempDir() + "missing.nes", "missing.nes: no such file"},
        {text, "readme.txt: not a game image"},
        {test::writeTempFile("m100.nes", test::buildImage({.mapper = 100})), "m100.nes: mapper 100 is not supported"},
    };
    for (const auto& c : bad) {
        EXPECT_TRUE(test::dropFile(form, c.path));
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), c.report);
        EXPECT_EQ(rom.path, demoImage());
        EXPECT_TRUE(framesAdvance());
    }
    EXPECT_EQ(reported.size(), std::size(bad));

    // A game: it replaces the demo in the same window.
    test::ImageSpec spec{.prg16 = 1, .chr8 = 1};
    spec.code = {{0xC000, {0x4C, 0x00, 0xC0}}};
    const std::string game = test::writeTempFile("dropped.nes", test::buildImage(spec));
    EXPECT_TRUE(test::dropFile(form, game));
    ASSERT_TRUE(waitFor([&] { return form->runner().threadRunning() && rom.path == game; }));
    EXPECT_EQ(findGameWindow(), form);
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("KAPLOR実行中 dropped.nes"));
    EXPECT_TRUE(framesAdvance());
    EXPECT_EQ(reported.size(), std::size(bad));
    showFailureBox = savedBox;
}

TEST(Letterbox, ThePictureKeepsItsAspectCentredInAnyArea) {
    const struct {
        QRect area;
        QSize picture;
        QRect expected;
    } cases[] = {
        {{0, 0, 512, 480}, {256, 240}, {0, 0, 512, 480}},    // the window's own size: all of it
        {{0, 0, 600, 240}, {256, 240}, {172, 0, 256, 240}},  // wide: bars left and right
        {{0, 0, 256, 480}, {256, 240}, {0, 120, 256, 240}},  // tall: bars above and below
        {{10, 20, 300, 300}, {512, 480}, {10, 29, 300, 281}},
        {{0, 0, 100, 100}, {0, 0}, {0, 0, 100, 100}},        // no picture yet
    };
    for (const auto& c : cases) EXPECT_EQ(letterboxRect(c.area, c.picture), c.expected) << c.area.width() << "x" << c.area.height();
}

TEST_F(GameWindowTest, AResizedWindowShowsThePictureUndistortedBetweenBlackBars) {
    TfmPlay* form = start();
    form->resize(600, 240);
    ASSERT_TRUE(waitFor([&] { return form->size() == QSize(600, 240); }));
    ASSERT_TRUE(framesAdvance(3));
    form->runner().pause();
    const QImage shot = form->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(600, 240));
    // Bars of 172 columns on each side; the picture between them at its own 256 x 240.
    for (int y : {0, 120, 239}) {
        for (int x : {0, 100, 171, 428, 500, 599}) EXPECT_EQ(shot.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
    }
    expectPictureMatchesFrameBuffer(shot.copy(172, 0, 256, 240), 1);
    form->runner().resume();
}

TEST_F(GameWindowTest, PlaceAndSizeAreRememberedAcrossRunsAndFullScreen) {
    Configuration remembered;
    TfmPlay* form = openGameWindow(display, cfg_, demoImage(), &remembered);
    ASSERT_TRUE(waitFor([&] { return form->runner().threadRunning(); }));
    form->move(120, 90);
    form->resize(400, 300);
    ASSERT_TRUE(waitFor([&] { return remembered.gameWindowWidth == 400; }));
    EXPECT_EQ(remembered.gameWindowHeight, 300);
    EXPECT_EQ(remembered.gameWindowLeft, 120);
    EXPECT_EQ(remembered.gameWindowTop, 90);

    // Full screen and back: the window returns to its place and size, and full screen's own
    // geometry is not remembered.
    form->toggleFullScreen();
    ASSERT_TRUE(form->fullScreen);
    QCoreApplication::processEvents();
    EXPECT_EQ(remembered.gameWindowWidth, 400);
    form->toggleFullScreen();
    ASSERT_TRUE(waitFor([&] { return !form->fullScreen && form->size() == QSize(400, 300); }));
    EXPECT_EQ(form->pos(), QPoint(120, 90));
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The next run opens there, and the place goes through the configuration file.
    const std::string ini = std::string(KAPLOR_ASSET_DIR) + "/placeJ.INI";
    std::remove(ini.c_str());
    ASSERT_TRUE(WriteConfiguration(ini, remembered));
    Configuration readBack;
    ReadConfiguration(ini, readBack, "/");
    EXPECT_EQ(readBack.gameWindowWidth, 400);
    EXPECT_EQ(readBack.gameWindowTop, 90);
    form = openGameWindow(display, cfg_, demoImage(), &readBack);
    ASSERT_TRUE(waitFor([&] { return form->runner().threadRunning(); }));
    EXPECT_EQ(form->size(), QSize(400, 300));
    EXPECT_EQ(form->pos(), QPoint(120, 90));
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(GameWindowTest, AChangedWindowSizeSettingWinsOverTheRememberedSize) {
    Configuration remembered;
    int left = 100;
    const auto run = [&](int setting) {
        cfg_.windowSize = setting;
        TfmPlay* form = openGameWindow(display, cfg_, demoImage(), &remembered);
        EXPECT_TRUE(waitFor([&] { return form->runner().threadRunning(); }));
        // Moved by the user, so that its place is remembered.
        form->move(++left, 80);
        EXPECT_TRUE(waitFor([&] { return remembered.gameWindowLeft == left; }));
        const QSize size = form->size();
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return size;
    };
    EXPECT_EQ(run(1), QSize(256, 240));
    EXPECT_EQ(remembered.gameWindowSizeSetting, 1);
    // 512 x 480 chosen: the next game opens at that size, not at the remembered 256 x 240.
    EXPECT_EQ(run(2), QSize(512, 480));
    EXPECT_EQ(remembered.gameWindowSizeSetting, 2);
    // The same setting again: the remembered size (here the user's own) stays.
    {
        cfg_.windowSize = 2;
        TfmPlay* form = openGameWindow(display, cfg_, demoImage(), &remembered);
        ASSERT_TRUE(waitFor([&] { return form->runner().threadRunning(); }));
        form->resize(600, 500);
        ASSERT_TRUE(waitFor([&] { return remembered.gameWindowWidth == 600; }));
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(run(2), QSize(600, 500));
    // Back to 256 x 240 (through the configuration file, as after a restart).
    const std::string ini = std::string(KAPLOR_ASSET_DIR) + "/sizeJ.INI";
    std::remove(ini.c_str());
    ASSERT_TRUE(WriteConfiguration(ini, remembered));
    remembered = Configuration();
    ReadConfiguration(ini, remembered, "/");
    EXPECT_EQ(remembered.gameWindowSizeSetting, 2);
    EXPECT_EQ(run(1), QSize(256, 240));
    // A place remembered before the setting was recorded keeps its size.
    remembered.gameWindowSizeSetting = 0;
    remembered.gameWindowWidth = 300;
    remembered.gameWindowHeight = 280;
    EXPECT_EQ(run(2), QSize(300, 280));
}

// The game holds still while another window is active or the game window is minimised, and goes
// on when it comes back.
TEST_F(GameWindowTest, PausesWhileInTheBackground) {
    cfg_.play.pauseInBackground = 1;
    TfmPlay* form = start();
    form->activateWindow();
    ASSERT_TRUE(waitFor([&] { return form->isActiveWindow(); }));
    ASSERT_TRUE(framesAdvance());
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitFor([&] { return form->pausedInBackground(); }));
    EXPECT_GT(form->runner().pauseDepth(), 0);
    const uint32_t held = display.framesPresented.load();
    QTest::qWait(150);
    EXPECT_EQ(display.framesPresented.load(), held);
    form->activateWindow();
    ASSERT_TRUE(waitFor([&] { return !form->pausedInBackground(); }));
    EXPECT_EQ(form->runner().pauseDepth(), 0);
    ASSERT_TRUE(framesAdvance());
    // Switched off, the game runs on behind other windows.
    form->pauseInBackground = false;
    other.activateWindow();
    ASSERT_TRUE(waitFor([&] { return !form->isActiveWindow(); }));
    EXPECT_FALSE(form->pausedInBackground());
    EXPECT_TRUE(framesAdvance());
    form->close();
}

// A joystick of one button set, for the slot inputs below.
uint8_t fakePadButtons[32];
JoystickDriver fakePadDriver() {
    JoystickDriver d{};
    d.open = [](int) { return 1; };
    d.close = [] {};
    d.poll = [](int, JoystickState& out) {
        out = JoystickState{};
        std::memcpy(out.buttons, fakePadButtons, sizeof out.buttons);
    };
    return d;
}

// The slot window and the load undo answer a joystick button as they answer their keys.
TEST_F(GameWindowTest, SlotInputsOnAJoystickOpenTheSlotWindowAndUndo) {
    std::memset(fakePadButtons, 0, sizeof fakePadButtons);
    const JoystickDriver saved = joystickDriver;
    joystickDriver = fakePadDriver();
    cfg_.slotWindowJoystick = 0;
    cfg_.slotWindowJoyCode = 13 + 2;  // button 3 of joystick 1
    cfg_.undoLoadJoystick = 0;
    cfg_.undoLoadJoyCode = 13 + 5;
    TfmPlay* form = start();
    QString seen;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            seen = dialog->windowTitle();
            dialog->reject();
        }
    });
    closer.start(20);
    fakePadButtons[2] = 0x80;
    EXPECT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    fakePadButtons[2] = 0;
    closer.stop();
    EXPECT_EQ(seen, QStringLiteral("ステートスロット"));
    ASSERT_TRUE(waitFor([&] { return !form->slotWindowOpen && form->runner().pauseDepth() == 0; }));
    EXPECT_TRUE(framesAdvance());

    Runner& runner = form->runner();
    const uint32_t messages = runner.log.messageCount;
    fakePadButtons[5] = 0x80;
    ASSERT_TRUE(waitFor([&] { return runner.log.messageCount > messages; }));
    fakePadButtons[5] = 0;
    EXPECT_STREQ(runner.log.message, "取り消すロードがありません");
    // Held, a button fires once.
    QTest::qWait(100);
    EXPECT_EQ(runner.log.messageCount, messages + 1);
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    joystickDriver = saved;
}

// The play keys in the window: Pause stops the game and the mark says so, backslash runs one
// frame, Pause again goes on; Tab held runs fast-forward; Backspace held runs the game backwards
// (the demo's frame clock at $02 counts down) and, released, forwards again.
TEST_F(GameWindowTest, PlayKeysPauseAdvanceFastForwardAndRewind) {
    cfg_.play.rewindSeconds = 10;
    TfmPlay* form = start();
    ASSERT_TRUE(framesAdvance(30));
    auto tap = [&](int key) {
        press(form, key, true);
        QTest::qWait(60);
        press(form, key, false);
        QTest::qWait(60);
    };
    auto clock = [&] {
        form->runner().pause();
        const uint8_t tick = mem.cpu[2];
        form->runner().resume();
        return tick;
    };

    tap(Qt::Key_Pause);
    ASSERT_TRUE(waitFor([&] { return form->playMark() == kMarkPaused; }));
    QTest::qWait(50);
    const uint8_t stopped = clock();
    QTest::qWait(150);
    EXPECT_EQ(clock(), stopped);
    tap(Qt::Key_Backslash);
    ASSERT_TRUE(waitFor([&] { return clock() != stopped; }));
    EXPECT_EQ(static_cast<uint8_t>(clock() - stopped), 1);
    tap(Qt::Key_Pause);
    ASSERT_TRUE(waitFor([&] { return form->playMark() == kMarkNone; }));
    ASSERT_TRUE(framesAdvance(10));

    press(form, Qt::Key_Tab, true);
    ASSERT_TRUE(waitFor([&] { return form->playMark() == kMarkFastForward; }));
    EXPECT_EQ(form->runner().pacer().speed.load(), 3);
    press(form, Qt::Key_Tab, false);
    ASSERT_TRUE(waitFor([&] { return form->playMark() == kMarkNone; }));
    EXPECT_EQ(form->runner().pacer().speed.load(), 1);

    QTest::qWait(300);  // frames for the rewind buffer
    press(form, Qt::Key_Backspace, true);
    ASSERT_TRUE(waitFor([&] { return form->playMark() == kMarkRewind; }));
    const uint8_t first = clock();
    QTest::qWait(200);
    const uint8_t later = clock();
    const int back = static_cast<uint8_t>(first - later);
    EXPECT_GT(back, 0);
    EXPECT_LT(back, 40);
    press(form, Qt::Key_Backspace, false);
    ASSERT_TRUE(waitFor([&] { return form->playMark() == kMarkNone; }));
    const uint8_t resumed = clock();
    QTest::qWait(200);
    EXPECT_GT(static_cast<uint8_t>(clock() - resumed), 0);
    EXPECT_LT(static_cast<uint8_t>(clock() - resumed), 40);
    form->close();
}

}  // namespace
}  // namespace kaplor
