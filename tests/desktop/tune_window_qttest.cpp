// The NSF player window on SDL's dummy audio driver: the header shown, songs switched by the
// track bar, stop and play, and closing while the tune plays.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/machine.h"
#include "desktop/japanese_text.h"
#include "desktop/qt_app.h"
#include "desktop/tune_window.h"
#include "nsf/nsf_player.h"
#include "platform/audio_sdl.h"
#include "settings/config.h"
#include "sound/sound.h"
#include "sound/sound_stream.h"
#include "support/test_image.h"

namespace kaplor {
namespace {

using test::waitFor;

// Three songs, the second first. Init ($8000) stores the song index at $0200; play ($8010)
// counts its calls at $0201 and writes the APU so there is something to hear.
std::string writeTune() {
    std::vector<uint8_t> f(128, 0);
    std::memcpy(f.data(), "NESM\x1A\x01", 6);
    f[6] = 3;
    f[7] = 2;
    f[8] = 0x00, f[9] = 0x80;        // load
    f[0x0A] = 0x00, f[0x0B] = 0x80;  // init
    f[0x0C] = 0x10, f[0x0D] = 0x80;  // play
    std::memcpy(f.data() + 0x0E, "Window Tune", 11);
    std::memcpy(f.data() + 0x2E, "Somebody", 8);
    std::memcpy(f.data() + 0x4E, "2026 Us", 7);
    std::vector<uint8_t> code(0x20, 0xEA);
    const uint8_t init[] = {0x8D, 0x00, 0x02, 0x60};  // STA $0200; RTS
    const uint8_t play[] = {0xEE, 0x01, 0x02, 0xA9, 0x8F, 0x8D, 0x00, 0x40, 0x60};  // INC $0201; LDA #$8F; STA $4000
    std::memcpy(code.data(), init, sizeof init);
    std::memcpy(code.data() + 0x10, play, sizeof play);
    f.insert(f.end(), code.begin(), code.end());
    return test::writeTempFile("window tune.nsf", f);
}

uint8_t machineByte(uint16_t address) {
    std::lock_guard<std::mutex> lock(nsfMutex());
    return mem.cpu != nullptr ? mem.cpu[address] : 0;
}

class NsfWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        setAudioDevice(sdlAudioDevice());
        cfg_.nsfSoundFrequency = 22050;
        cfg_.nsfSoundEngineMode = 1;
    }
    void TearDown() override {
        if (form_) form_->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setAudioDevice(nullptr);
        soundSetOutput(0, 44100, 735);
    }
    TfmPlayNSF* open(const std::string& path) {
        form_ = openNsfPlayer(nullptr, path, cfg_, [this] { ++closedCalls_; });
        QObject::connect(form_, &QObject::destroyed, [this] { form_ = nullptr; });
        return form_;
    }
    // The window has told its opener and has been deleted.
    bool closedAndGone() {
        if (!waitFor([&] { return closedCalls_ > 0; })) return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return form_ == nullptr;
    }
    static bool playsOn() {
        const uint32_t from = nsfTune().playCalls.load();
        return waitFor([&] { return nsfTune().playCalls.load() >= from + 3; });
    }

    Configuration cfg_;
    TfmPlayNSF* form_ = nullptr;
    int closedCalls_ = 0;
};

TEST_F(NsfWindow, ShowsTheTuneAndSwitchesSongs) {
    TfmPlayNSF* w = open(writeTune());
    ASSERT_TRUE(w->loaded());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("NSFプレイヤー"));
    EXPECT_EQ(w->lName->text(), QStringLiteral("Window Tune"));
    EXPECT_EQ(w->lArtist->text(), QStringLiteral("Somebody"));
    EXPECT_EQ(w->lCopyright->text(), QStringLiteral("2026 Us"));
    EXPECT_EQ(w->lTotalSongs->text(), QStringLiteral("3"));
    EXPECT_EQ(w->lPlaySong->text(), QStringLiteral("2"));
    EXPECT_EQ(w->lState->text(), QStringLiteral("再生中"));
    EXPECT_EQ(w->tbSelectSong->minimum(), 1);
    EXPECT_EQ(w->tbSelectSong->maximum(), 3);
    EXPECT_EQ(soundRate, 22050);
    EXPECT_EQ(nsfTune().currentSong.load(), 2);
    EXPECT_EQ(machineByte(0x200), 1);
    ASSERT_TRUE(playsOn());

    w->tbSelectSong->setValue(3);
    EXPECT_EQ(w->lPlaySong->text(), QStringLiteral("3"));
    EXPECT_EQ(nsfTune().currentSong.load(), 3);
    EXPECT_EQ(machineByte(0x200), 2);
    ASSERT_TRUE(playsOn());

    // Stopped, the track bar only changes the number; Play starts the chosen song.
    w->bStop->click();
    EXPECT_EQ(w->lState->text(), QStringLiteral("停止中"));
    EXPECT_FALSE(nsfTune().playing.load());
    w->tbSelectSong->setValue(1);
    EXPECT_EQ(w->lPlaySong->text(), QStringLiteral("1"));
    EXPECT_EQ(nsfTune().currentSong.load(), 3);
    w->bPlay->click();
    EXPECT_EQ(w->lState->text(), QStringLiteral("再生中"));
    EXPECT_EQ(nsfTune().currentSong.load(), 1);
    EXPECT_EQ(machineByte(0x200), 0);
    ASSERT_TRUE(playsOn());

    w->bExit->click();
    ASSERT_TRUE(closedAndGone());
    EXPECT_EQ(closedCalls_, 1);
    EXPECT_FALSE(nsfTune().loaded);
    EXPECT_FALSE(soundStreamRunning());
}

TEST_F(NsfWindow, QuickSwitchingAndClosingWhilePlayingDoNotHang) {
    TfmPlayNSF* w = open(writeTune());
    ASSERT_TRUE(w->loaded());
    for (int i = 0; i < 300; ++i) {
        w->tbSelectSong->setValue(1 + i % 3);
        if (i % 50 == 0) QCoreApplication::processEvents();
    }
    ASSERT_TRUE(playsOn());
    // Escape closes it in the middle of playing.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &escape);
    ASSERT_TRUE(closedAndGone());
    EXPECT_EQ(closedCalls_, 1);
    EXPECT_FALSE(nsfTune().loaded);
}

bool neverOpens(LoopingBuffer&, int32_t) { return false; }
void nothingToClose() {}
const AudioDevice kNoDevice = {neverOpens, nothingToClose};

TEST_F(NsfWindow, WithoutASoundDeviceThePlayerSaysItIsNotHeard) {
    // The dummy device opens: nothing is said.
    TfmPlayNSF* w = open(writeTune());
    ASSERT_TRUE(w->loaded());
    EXPECT_FALSE(w->lNoSound->isVisibleTo(w));
    w->close();
    ASSERT_TRUE(closedAndGone());

    setAudioDevice(&kNoDevice);
    w = open(writeTune());
    ASSERT_TRUE(w->loaded());
    EXPECT_TRUE(w->lNoSound->isVisibleTo(w));
    EXPECT_EQ(w->lNoSound->text(), noSoundDeviceText());
}

TEST_F(NsfWindow, AFileThatIsNotATuneClosesTheWindowAndPlaysNothing) {
    open(test::writeTempFile("not a tune.nsf", test::buildImage({})));
    ASSERT_TRUE(closedAndGone());
    EXPECT_EQ(closedCalls_, 1);
    EXPECT_FALSE(nsfTune().loaded);
}

TEST_F(NsfWindow, PlaysASharedTestTuneSongBySong) {
    const std::string path = test::testRom("nsf/LINUS.NSF");
    if (path.empty()) GTEST_SKIP() << "test tunes not present";
    TfmPlayNSF* w = open(path);
    ASSERT_TRUE(w->loaded());
    EXPECT_FALSE(w->lName->text().isEmpty());
    for (int song = 1; song <= std::min(3, w->tbSelectSong->maximum()); ++song) {
        w->tbSelectSong->setValue(song);
        EXPECT_EQ(nsfTune().currentSong.load(), song);
        ASSERT_TRUE(playsOn()) << song;
    }
}

}  // namespace
}  // namespace kaplor
