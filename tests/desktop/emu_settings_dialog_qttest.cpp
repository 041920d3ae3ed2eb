// The emulation settings dialog: every control shows its value and gives it back, the shown-value
// rules of the two-value groups, the frame-skip labels, OK versus Cancel (and Escape), and the
// palette editor on the process-wide palette tables.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <filesystem>

#include "desktop/dialog_driver.h"
#include "desktop/emu_settings_dialog.h"
#include "desktop/form_widgets.h"
#include "video/palette.h"

namespace kaplor {
namespace {

using test::whenModalShown;

// A configuration whose every emulation value differs from its default.
Configuration changedSettings() {
    Configuration c;
    c.previewFrameSkipMode = 0;
    c.previewMaxFrameSkip = 9;
    c.previewFixFrameSkip = 7;
    c.previewSprites8 = 1;
    c.previewDisplay8 = 1;
    c.fullscreenScreenMode = 2;
    c.fullscreenColorMode = 16;
    c.fullscreenVsync = 1;
    c.fullscreenInterpolation = 1;
    c.fullscreenScanline = 2;
    c.fullscreenFrameSkipMode = 1;
    c.fullscreenMaxFrameSkip = 3;
    c.fullscreenFixFrameSkip = 4;
    c.windowSize = 2;
    c.windowSurfaceSize = 2;
    c.windowInterpolation = 1;
    c.windowScanline = 4;
    c.windowFrameSkipMode = 1;
    c.windowMaxFrameSkip = 8;
    c.windowFixFrameSkip = 6;
    c.defaultScreenMode = 1;
    c.sprites8 = 1;
    c.display8 = 1;
    c.soundEnable = 0;
    c.soundFrequency = 22050;
    c.soundBufferSize = 10;
    c.soundEngineMode = 1;
    c.soundEffect = 2;
    c.cheatEnable = 0;
    c.screenShotFormat = 1;
    c.nsfSoundFrequency = 22050;
    c.nsfSoundEngineMode = 1;
    c.nsfSoundEffect = 1;
    c.paletteNumber = 4;
    return c;
}

// The 34 values the dialog edits, for comparing two configurations.
std::vector<int32_t> emulationValues(const Configuration& c) {
    return {c.previewFrameSkipMode,
            c.previewMaxFrameSkip,
            c.previewFixFrameSkip,
            c.previewSprites8,
            c.previewDisplay8,
            c.fullscreenScreenMode,
            c.fullscreenColorMode,
            c.fullscreenVsync,
            c.fullscreenInterpolation,
            c.fullscreenScanline,
            c.fullscreenFrameSkipMode,
            c.fullscreenMaxFrameSkip,
            c.fullscreenFixFrameSkip,
            c.windowSize,
            c.windowSurfaceSize,
            c.windowInterpolation,
            c.windowScanline,
            c.windowFrameSkipMode,
            c.windowMaxFrameSkip,
            c.windowFixFrameSkip,
            c.defaultScreenMode,
            c.sprites8,
            c.display8,
            c.soundEnable,
            c.soundFrequency,
            c.soundBufferSize,
            c.soundEngineMode,
            c.soundEffect,
            c.cheatEnable,
            c.screenShotFormat,
            c.nsfSoundFrequency,
            c.nsfSoundEngineMode,
            c.nsfSoundEffect,
            c.paletteNumber};
}

// Whole tables, flag bytes included.
bool sameTable(const PaletteTable& a, const PaletteTable& b) {
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

class EmuSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::qtApp();
        saved_ = PaletteTables;
        // Recognisable user palettes: colour k of table t is (k, 4k, 255 - k) + t.
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < kPaletteColours; ++k)
                PaletteTables[t][k] = {uint8_t(k + t), uint8_t(4 * k + t), uint8_t(255 - k - t), 0};
        user_ = {PaletteTables[0], PaletteTables[1]};
    }
    void TearDown() override { PaletteTables = saved_; }

    template <class T> T* get(TfmEmuSet& d, const char* name) {
        T* w = d.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    int item(TfmEmuSet& d, const char* name) { return get<RadioGroup>(d, name)->itemIndex(); }
    bool ticked(TfmEmuSet& d, const char* name) { return get<QCheckBox>(d, name)->isChecked(); }
    int position(TfmEmuSet& d, const char* name) { return get<QSlider>(d, name)->value(); }
    bool userPalettesUntouched() const {
        return sameTable(PaletteTables[0], user_[0]) && sameTable(PaletteTables[1], user_[1]);
    }

    PaletteTableSet saved_;
    std::array<PaletteTable, 2> user_;
};

TEST_F(EmuSetTest, EveryControlShowsItsValueAndGivesItBack) {
    TfmEmuSet d;
    const Configuration in = changedSettings();
    d.copyIn(in, "/prog/");
    EXPECT_TRUE(get<QRadioButton>(d, "rbPreAuto")->isChecked());
    EXPECT_EQ(position(d, "tbPreMaxSkip"), 9);
    EXPECT_EQ(position(d, "tbPreFixSkip"), 7);
    EXPECT_TRUE(ticked(d, "cbPreDisplay8"));
    EXPECT_TRUE(ticked(d, "cbPreSprite8"));
    EXPECT_EQ(item(d, "rgNesFSMode"), 1);
    EXPECT_EQ(item(d, "rgNesFCMode"), 1);
    EXPECT_TRUE(ticked(d, "cbNesFVsync"));
    EXPECT_TRUE(ticked(d, "cbNesFIp"));
    EXPECT_EQ(item(d, "rgNesFSl"), 2);
    EXPECT_TRUE(get<QRadioButton>(d, "rbNesFFix")->isChecked());
    EXPECT_EQ(position(d, "tbNesFMaxSkip"), 3);
    EXPECT_EQ(position(d, "tbNesFFixSkip"), 4);
    EXPECT_EQ(item(d, "rgNesNWSize"), 1);
    EXPECT_EQ(item(d, "rgNesNSSize"), 1);
    EXPECT_TRUE(ticked(d, "cbNesNIp"));
    EXPECT_EQ(item(d, "rgNesNSl"), 4);
    EXPECT_TRUE(get<QRadioButton>(d, "rbNesNFix")->isChecked());
    EXPECT_EQ(position(d, "tbNesNMaxSkip"), 8);
    EXPECT_EQ(position(d, "tbNesNFixSkip"), 6);
    EXPECT_TRUE(ticked(d, "cbNesF"));
    EXPECT_TRUE(ticked(d, "cbNesSprite8"));
    EXPECT_TRUE(ticked(d, "cbNesDisplay8"));
    EXPECT_FALSE(ticked(d, "cbNesSoundEnable"));
    EXPECT_EQ(item(d, "rgNesSoundFreq"), 0);
    EXPECT_EQ(position(d, "tbNesSoundBuffer"), 10);
    EXPECT_EQ(item(d, "rgNesSoundMode"), 1);
    EXPECT_EQ(position(d, "tbNesSoundEffect"), 2);
    EXPECT_FALSE(ticked(d, "cbNesCheatEnable"));
    EXPECT_EQ(item(d, "rgNesScreenShot"), 1);
    EXPECT_EQ(item(d, "rgMachine"), 0);
    EXPECT_EQ(item(d, "rgMmc3Revision"), 0) << "revision B by default";
    EXPECT_EQ(item(d, "rgNsfSoundFreq"), 0);
    EXPECT_EQ(item(d, "rgNsfSoundMode"), 1);
    EXPECT_EQ(position(d, "tbNsfSoundEffect"), 1);
    EXPECT_EQ(position(d, "tbPalSelect"), 4);

    Configuration out; // the defaults: every value must come back from the controls
    out.preview = 0;
    out.romDir = "/roms/";
    d.copyOut(out);
    EXPECT_EQ(emulationValues(out), emulationValues(in));
    // Only the emulation values are the dialog's.
    EXPECT_EQ(out.preview, 0);
    EXPECT_EQ(out.romDir, "/roms/");

    // And the defaults come back as defaults.
    TfmEmuSet fresh;
    const Configuration defaults;
    fresh.copyIn(defaults, "/prog/");
    Configuration back = changedSettings();
    fresh.copyOut(back);
    EXPECT_EQ(emulationValues(back), emulationValues(defaults));
}

TEST_F(EmuSetTest, TwoValueGroupsShowTheSecondItemForAnyOtherValue) {
    struct Case {
        int32_t colourMode, frequency, shownColour, shownFrequency, savedColour, savedFrequency;
    } cases[] = {
        {8, 22050, 0, 0, 8, 22050},
        {16, 44100, 1, 1, 16, 44100},
        {24, 11025, 1, 1, 16, 44100},
        {0, 0, 1, 1, 16, 44100},
    };
    for (const Case& c : cases) {
        TfmEmuSet d;
        Configuration cfg;
        cfg.fullscreenColorMode = c.colourMode;
        cfg.soundFrequency = c.frequency;
        cfg.nsfSoundFrequency = c.frequency;
        d.copyIn(cfg, "/prog/");
        EXPECT_EQ(item(d, "rgNesFCMode"), c.shownColour) << c.colourMode;
        EXPECT_EQ(item(d, "rgNesSoundFreq"), c.shownFrequency) << c.frequency;
        EXPECT_EQ(item(d, "rgNsfSoundFreq"), c.shownFrequency) << c.frequency;
        Configuration out;
        d.copyOut(out);
        EXPECT_EQ(out.fullscreenColorMode, c.savedColour);
        EXPECT_EQ(out.soundFrequency, c.savedFrequency);
        EXPECT_EQ(out.nsfSoundFrequency, c.savedFrequency);
    }
}

TEST_F(EmuSetTest, ChosenItemsBecomeTheirValues) {
    TfmEmuSet d;
    d.copyIn(Configuration(), "/prog/");
    get<RadioGroup>(d, "rgNesFCMode")->item(1)->click();
    get<RadioGroup>(d, "rgNesSoundFreq")->item(0)->click();
    get<RadioGroup>(d, "rgNesFSMode")->item(1)->click();
    get<RadioGroup>(d, "rgNesNWSize")->item(1)->click();
    get<RadioGroup>(d, "rgNesNSl")->item(3)->click();
    get<RadioGroup>(d, "rgNesSoundMode")->item(1)->click();
    get<QRadioButton>(d, "rbPreAuto")->click();
    get<QRadioButton>(d, "rbNesNFix")->click();
    get<QCheckBox>(d, "cbNesSoundEnable")->click();
    get<QSlider>(d, "tbNesSoundBuffer")->setValue(7);
    get<RadioGroup>(d, "rgMachine")->item(1)->click();
    get<RadioGroup>(d, "rgMmc3Revision")->item(1)->click();
    Configuration out;
    d.copyOut(out);
    EXPECT_EQ(out.machine, 1);
    EXPECT_EQ(out.mmc3RevisionA, 1);
    EXPECT_EQ(out.fullscreenColorMode, 16);
    EXPECT_EQ(out.soundFrequency, 22050);
    EXPECT_EQ(out.fullscreenScreenMode, 2);
    EXPECT_EQ(out.windowSize, 2);
    EXPECT_EQ(out.windowScanline, 3);
    EXPECT_EQ(out.soundEngineMode, 1);
    EXPECT_EQ(out.previewFrameSkipMode, 0);
    EXPECT_EQ(out.windowFrameSkipMode, 1);
    EXPECT_EQ(out.soundEnable, 0);
    EXPECT_EQ(out.soundBufferSize, 7);
}

TEST_F(EmuSetTest, FrameSkipLabelsFollowTheirTrackBars) {
    TfmEmuSet d;
    d.copyIn(changedSettings(), "/prog/");
    const struct {
        const char* bar;
        const char* label;
        int shown;
    } pairs[] = {{"tbPreMaxSkip", "lPreMaxSkip", 9},   {"tbPreFixSkip", "lPreFixSkip", 7},
                 {"tbNesFMaxSkip", "lNesFMaxSkip", 3}, {"tbNesFFixSkip", "lNesFFixSkip", 4},
                 {"tbNesNMaxSkip", "lNesNMaxSkip", 8}, {"tbNesNFixSkip", "lNesNFixSkip", 6}};
    for (const auto& p : pairs) {
        auto* bar = get<QSlider>(d, p.bar);
        auto* label = get<QLabel>(d, p.label);
        EXPECT_EQ(label->text(), QString::number(p.shown)) << p.label;
        bar->setValue(bar->minimum());
        EXPECT_EQ(label->text(), QString::number(bar->minimum())) << p.label;
        QTest::keyClick(bar, Qt::Key_Right);
        EXPECT_EQ(label->text(), QString::number(bar->minimum() + 1)) << p.label;
    }
    // The maximum track bars start at 1, the fixed ones at 0; ten and nine are their ends.
    EXPECT_EQ(get<QSlider>(d, "tbNesFMaxSkip")->minimum(), 1);
    EXPECT_EQ(get<QSlider>(d, "tbNesFMaxSkip")->maximum(), 10);
    EXPECT_EQ(get<QSlider>(d, "tbNesFFixSkip")->minimum(), 0);
    EXPECT_EQ(get<QSlider>(d, "tbNesFFixSkip")->maximum(), 9);
}

TEST_F(EmuSetTest, OkKeepsTheChangesCancelAndEscapeDropThemAndThePaletteEdits) {
    const Configuration before = changedSettings();
    // The user picks engine 1, 512 x 480 window, 50% scanlines and edits user palette 0, then
    // ends the dialog with the given button (or Escape).
    const auto edit = [](QDialog& dialog) {
        auto& d = static_cast<TfmEmuSet&>(dialog);
        d.findChild<RadioGroup*>("rgNesSoundMode")->item(0)->click();
        d.findChild<RadioGroup*>("rgNesNWSize")->item(0)->click();
        d.findChild<RadioGroup*>("rgNesNSl")->item(3)->click();
        d.findChild<QSlider*>("tbPalSelect")->setValue(0);
        d.Shape1MouseDown(5);
        d.findChild<QSlider*>("tbR")->setValue(200);
        d.findChild<QSlider*>("tbPalSelect")->setValue(1);
        d.findChild<QSlider*>("tbB")->setValue(1);
    };
    for (const char* end : {"bCancel", "escape"}) {
        Configuration cfg = before;
        whenModalShown([&](QDialog& dialog) {
            edit(dialog);
            EXPECT_EQ(PaletteTables[0][5].red, 200); // edits reach the table at once
            if (std::string(end) == "escape")
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                test::clickButton(dialog, end);
        });
        EXPECT_FALSE(showEmuSetDialog(nullptr, cfg)) << end;
        EXPECT_EQ(emulationValues(cfg), emulationValues(before)) << end;
        EXPECT_TRUE(userPalettesUntouched()) << end;
    }

    Configuration cfg = before;
    whenModalShown([&](QDialog& dialog) {
        edit(dialog);
        test::clickButton(dialog, "bOK");
    });
    EXPECT_TRUE(showEmuSetDialog(nullptr, cfg));
    EXPECT_EQ(cfg.soundEngineMode, 0);
    EXPECT_EQ(cfg.windowSize, 1);
    EXPECT_EQ(cfg.windowScanline, 3);
    EXPECT_EQ(cfg.paletteNumber, 1);
    EXPECT_EQ(cfg.fullscreenScreenMode, before.fullscreenScreenMode);
    EXPECT_EQ(PaletteTables[0][5].red, 200);
    EXPECT_EQ(PaletteTables[1][5].blue, 1); // the selected swatch stays 5 on the other palette
}

TEST_F(EmuSetTest, OpeningOnAUserPaletteShowsItsColoursAtOnce) {
    TfmEmuSet d;
    Configuration cfg;
    cfg.paletteNumber = 0;
    d.copyIn(cfg, "/prog/");
    for (int k = 0; k < kPaletteColours; ++k) {
        const PaletteEntry& e = PaletteTables[0][k];
        EXPECT_EQ(d.swatchColour(k), QColor(e.red, e.green, e.blue)) << k;
    }
    EXPECT_EQ(d.findChild<QLabel*>("lPalSelect")->text(), "0");
    // Swatch 0 is selected and on the sliders.
    EXPECT_EQ(d.selectedColour(), 0);
    EXPECT_EQ(position(d, "tbR"), PaletteTables[0][0].red);
    EXPECT_EQ(position(d, "tbG"), PaletteTables[0][0].green);
    EXPECT_EQ(position(d, "tbB"), PaletteTables[0][0].blue);
    EXPECT_TRUE(get<QSlider>(d, "tbR")->isEnabled());
}

TEST_F(EmuSetTest, SlidersEditTheSelectedSwatchOfAUserPalette) {
    TfmEmuSet d;
    Configuration cfg;
    cfg.paletteNumber = 1;
    d.copyIn(cfg, "/prog/");
    d.show();
    d.findChild<QTabWidget*>("pcEmuSet")->setCurrentIndex(5);
    QTest::mouseClick(d.findChild<QWidget*>("Shape11"), Qt::LeftButton);
    EXPECT_EQ(d.selectedColour(), 10);
    EXPECT_EQ(d.findChild<QLabel*>("lSelColor")->text(), "10");
    EXPECT_EQ(position(d, "tbG"), PaletteTables[1][10].green);
    EXPECT_EQ(d.findChild<QLabel*>("lG")->text(), QString::number(PaletteTables[1][10].green));

    get<QSlider>(d, "tbR")->setValue(250);
    get<QSlider>(d, "tbG")->setValue(128);
    get<QSlider>(d, "tbB")->setValue(3);
    EXPECT_EQ(d.swatchColour(10), QColor(250, 128, 3));
    EXPECT_EQ(d.findChild<QLabel*>("lR")->text(), "250");
    EXPECT_EQ(PaletteTables[1][10].red, 250);
    EXPECT_EQ(PaletteTables[1][10].green, 128);
    EXPECT_EQ(PaletteTables[1][10].blue, 3);
    // Nothing else moved.
    EXPECT_TRUE(sameTable(PaletteTables[0], user_[0]));
    EXPECT_EQ(PaletteTables[1][11].red, user_[1][11].red);
    // Choosing another swatch only shows it.
    d.Shape1MouseDown(12);
    EXPECT_EQ(PaletteTables[1][12].red, user_[1][12].red);
    EXPECT_EQ(position(d, "tbR"), user_[1][12].red);
}

TEST_F(EmuSetTest, BuiltInPaletteLocksTheSlidersButSavesAndCopies) {
    TfmEmuSet d;
    Configuration cfg;
    cfg.paletteNumber = 0;
    d.copyIn(cfg, "/prog/");
    get<QSlider>(d, "tbPalSelect")->setValue(5);
    EXPECT_EQ(d.findChild<QLabel*>("lPalSelect")->text(), "5");
    for (const char* name : {"tbR", "tbG", "tbB"})
        EXPECT_FALSE(get<QSlider>(d, name)->isEnabled()) << name;
    EXPECT_FALSE(get<QPushButton>(d, "bOpenPal")->isEnabled());
    EXPECT_TRUE(get<QPushButton>(d, "bSavePal")->isEnabled());
    for (int k = 0; k < kPaletteColours; ++k)
        EXPECT_EQ(d.swatchColour(k).rgb() & 0xFFFFFF, builtInColour(5, k)) << k;

    get<QPushButton>(d, "bCopy1")->click();
    for (int k = 0; k < kPaletteColours; ++k) {
        const PaletteEntry& e = PaletteTables[1][k];
        EXPECT_EQ(uint32_t(e.red << 16 | e.green << 8 | e.blue), builtInColour(5, k)) << k;
    }
    EXPECT_TRUE(sameTable(PaletteTables[0], user_[0]));
    get<QPushButton>(d, "bCopy0")->click();
    EXPECT_EQ(uint32_t(PaletteTables[0][33].red << 16 | PaletteTables[0][33].green << 8 |
                       PaletteTables[0][33].blue),
              builtInColour(5, 33));

    // Back on a user palette the sliders work again and show the copy.
    get<QSlider>(d, "tbPalSelect")->setValue(1);
    EXPECT_TRUE(get<QSlider>(d, "tbR")->isEnabled());
    EXPECT_TRUE(get<QPushButton>(d, "bOpenPal")->isEnabled());
    EXPECT_EQ(d.swatchColour(0).rgb() & 0xFFFFFF, builtInColour(5, 0));
}

TEST_F(EmuSetTest, PaletteFilesRoundTripThroughSaveAndOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("seven.pal");
    TfmEmuSet d;
    Configuration cfg;
    cfg.paletteNumber = 7;
    d.copyIn(cfg, dir.path().toStdString() + "/");
    bool askedToSave = false;
    d.choosePaletteFile = [&](bool save) {
        askedToSave = save;
        return path;
    };
    get<QPushButton>(d, "bSavePal")->click();
    EXPECT_TRUE(askedToSave);
    ASSERT_EQ(std::filesystem::file_size(path.toStdString()), 192u);

    get<QSlider>(d, "tbPalSelect")->setValue(1);
    get<QPushButton>(d, "bOpenPal")->click();
    EXPECT_FALSE(askedToSave);
    for (int k = 0; k < kPaletteColours; ++k) {
        const PaletteEntry& e = PaletteTables[1][k];
        EXPECT_EQ(uint32_t(e.red << 16 | e.green << 8 | e.blue), builtInColour(7, k)) << k;
        EXPECT_EQ(d.swatchColour(k).rgb() & 0xFFFFFF, builtInColour(7, k)) << k;
    }
    EXPECT_TRUE(sameTable(PaletteTables[0], user_[0]));

    // A cancelled file dialog changes nothing.
    d.choosePaletteFile = [](bool) { return QString(); };
    get<QSlider>(d, "tbPalSelect")->setValue(0);
    get<QPushButton>(d, "bOpenPal")->click();
    EXPECT_TRUE(sameTable(PaletteTables[0], user_[0]));
}

TEST_F(EmuSetTest, FitsTheSmallestScreenOnEveryTab) {
    TfmEmuSet d;
    d.copyIn(Configuration(), "/prog/");
    d.show();
    auto* pages = d.findChild<QTabWidget*>("pcEmuSet");
    ASSERT_EQ(pages->count(), 6);
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        EXPECT_LE(d.frameGeometry().width(), test::kScreenWidth) << i;
        EXPECT_LE(d.frameGeometry().height(), test::kScreenHeight) << i;
    }
}

} // namespace
} // namespace kaplor
