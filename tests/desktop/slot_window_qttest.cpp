// The slot window offscreen on the demo: the ten slots with the pictures and times of their
// states and the current slot marked, saving and loading a chosen slot, and the undo of a load.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "desktop/qt_app.h"
#include "desktop/slot_window.h"
#include "persist/save_state.h"
#include "runner/runner.h"
#include "support/test_image.h"
#include "video/palette.h"

namespace kaplor {
namespace {

const char* const kDemoPath = KAPLOR_ASSET_DIR "/demo.nes";

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

QImage shownPicture(const QListWidgetItem* item) {
    return item->icon().pixmap(QSize(128, 112)).toImage().convertToFormat(QImage::Format_RGB32);
}

class SlotWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDemoPath)) GTEST_SKIP() << "demo program not built";
        test::qtApp();
        // The pictures through a palette of our own, whatever display the process has.
        installDirectPalette(7, {0xFF0000, 0x00FF00, 0x0000FF, 32});
        folder_ = test::tempDir() + "slot window/";
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        RunnerSettings s;
        s.batteryFiles = false;
        s.cheatFile = false;
        s.rtsDir = folder_;
        ASSERT_EQ(runner_.open(kDemoPath, s), "");
    }
    void TearDown() override { runner_.close(); }
    void run(int frames) {
        for (int f = 0; f < frames; ++f) ASSERT_TRUE(runner_.runFrame());
    }
    std::string state(int slot) { return runner_.emulator().saveStateFileName(slot); }
    std::string folder_;
    FrontEnd front_;
    Runner runner_{front_};
};

TEST_F(SlotWindow, ShowsEachSlotsPictureAndTimeAndMarksTheCurrentSlot) {
    run(40);
    ASSERT_TRUE(runner_.saveState(1));
    run(120);
    ASSERT_TRUE(runner_.saveState(4));
    runner_.emulator().saveSlot = 4;
    TfmSlots window(runner_);
    ASSERT_EQ(window.lvSlots->count(), 10);
    EXPECT_EQ(window.chosenSlot(), 4) << "the window opens on the current slot";
    QImage pictures[10];
    for (int slot = 0; slot < 10; ++slot) {
        SCOPED_TRACE(slot);
        const QListWidgetItem* item = window.lvSlots->item(slot);
        const bool saved = slot == 1 || slot == 4;
        const QString time = saved ? QFileInfo(QString::fromStdString(state(slot)))
                                         .lastModified()
                                         .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                                   : QStringLiteral("（空き）");
        const QString caption = slot == 4 ? QStringLiteral("▶ スロット %1\n%2") : QStringLiteral("スロット %1\n%2");
        EXPECT_EQ(item->text(), caption.arg(slot).arg(time));
        EXPECT_EQ(item->font().bold(), slot == 4);
        pictures[slot] = shownPicture(item);
        if (saved) {
            // The state's own picture, at half size.
            const QImage png(QString::fromStdString(state(slot) + ".png"));
            ASSERT_EQ(png.size(), QSize(256, 224));
            EXPECT_EQ(pictures[slot], png.convertToFormat(QImage::Format_RGB32)
                                          .scaled(128, 112, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
    }
    EXPECT_NE(pictures[1], pictures[4]);
    EXPECT_EQ(pictures[0], pictures[9]) << "empty slots share the blank picture";
    EXPECT_NE(pictures[0], pictures[1]);
    // An empty slot cannot be loaded; nothing has been loaded to undo.
    window.lvSlots->setCurrentRow(6);
    EXPECT_FALSE(window.bLoad->isEnabled());
    EXPECT_TRUE(window.bSave->isEnabled());
    EXPECT_FALSE(window.bUndo->isEnabled());
}

TEST_F(SlotWindow, SavesAndLoadsTheChosenSlotAndUndoesTheLoadOnce) {
    run(40);
    ASSERT_TRUE(runner_.saveState(2));
    run(100);
    {
        // Saving slot 7 makes it current and shows its picture at once; the window stays up.
        TfmSlots window(runner_);
        window.lvSlots->setCurrentRow(7);
        window.bSaveClick();
        EXPECT_TRUE(std::filesystem::exists(state(7)));
        EXPECT_TRUE(std::filesystem::exists(state(7) + ".png"));
        EXPECT_EQ(runner_.emulator().saveSlot, 7);
        EXPECT_TRUE(window.lvSlots->item(7)->text().startsWith(QStringLiteral("▶ スロット 7\n")));
        EXPECT_FALSE(window.lvSlots->item(7)->text().contains(QStringLiteral("空き")));
        EXPECT_FALSE(window.lvSlots->item(0)->text().startsWith(QStringLiteral("▶")));
        EXPECT_EQ(window.lbStatus->text(), QStringLiteral("スロット 7 にセーブしました"));
        EXPECT_EQ(window.result(), 0);
    }
    run(30);
    const std::vector<uint8_t> beforeLoad = runner_.snapshot();
    {
        // Loading slot 2 puts its state in the machine and closes the window.
        TfmSlots window(runner_);
        window.lvSlots->setCurrentRow(2);
        ASSERT_TRUE(window.bLoad->isEnabled());
        window.bLoadClick();
        EXPECT_EQ(window.result(), QDialog::Accepted);
        // The machine is the state's, but for the $4015 byte a load writes after it.
        std::vector<uint8_t> now = saveStateToBytes();
        std::vector<uint8_t> saved = fileBytes(state(2));
        ASSERT_EQ(now.size(), saved.size());
        now[kStateCpuMemoryOffset + 0x4015] = saved[kStateCpuMemoryOffset + 0x4015];
        EXPECT_EQ(now, saved);
        EXPECT_EQ(runner_.emulator().saveSlot, 2);
        EXPECT_EQ(std::string(runner_.log.message), "Real Time Load from " + state(2));
    }
    {
        // The next opening offers the undo, which puts back the game from before the load.
        TfmSlots window(runner_);
        ASSERT_TRUE(window.bUndo->isEnabled());
        window.bUndoClick();
        EXPECT_EQ(window.result(), QDialog::Accepted);
        EXPECT_EQ(runner_.snapshot(), beforeLoad);
        EXPECT_EQ(std::string(runner_.log.message), "ロードを取り消しました");
    }
    TfmSlots window(runner_);
    EXPECT_FALSE(window.bUndo->isEnabled());
    window.bUndoClick();
    EXPECT_EQ(window.lbStatus->text(), QStringLiteral("取り消すロードがありません"));
    EXPECT_EQ(runner_.snapshot(), beforeLoad);
}

}  // namespace
}  // namespace kaplor
