// The main window: sorting, the idle fill and the preview it starts, the list cache at close and
// at the next start, running each kind of file, the layout rule, the first run and the commands
// whose dialogs come from elsewhere.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QTimer>
#include <QTranslator>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "desktop/browser_window.h"
#include "desktop/display.h"
#include "desktop/game_window.h"
#include "desktop/japanese_text.h"
#include "desktop/qt_app.h"
#include "desktop/rom_list_model.h"
#include "disk/disk_system.h"
#include "library/rom_database.h"
#include "runner/runner.h"
#include "settings/config.h"
#include "support/test_image.h"
#include "video/palette.h"

// The display device of these windows, as main() owns the program's.
static kaplor::DisplayDevice display;

// The ROM list these checks build and read, as the browser window holds its own.
static std::vector<kaplor::ROMDATABASE> RomListTable;


namespace kaplor {
namespace {

namespace fs = std::filesystem;

using test::waitFor;

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A cartridge of `mapper` whose program spins at $C000.
std::vector<uint8_t> spinningCartridge(int mapper) {
    test::ImageSpec spec;
    spec.mapper = mapper;
    spec.code = {{0xC000, {0x4C, 0x00, 0xC0}}};
    return test::buildImage(spec);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        display.forcedWindowDepth = 32;
        // Each test gets its own program folder (configuration, Game.LST, BIOS) and ROM folder.
        static int serial = 0;
        home_ = test::tempDir() + "home" + std::to_string(++serial) + "/";
        roms_ = home_ + "roms/";
        fs::create_directories(roms_);
        setenv("KAPLOR_HOME", home_.c_str(), 1);
        RomListTable.clear();
        RomDatabaseTable.clear();
    }
    void TearDown() override {
        if (findGameWindow()) {
            findGameWindow()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        window_.reset();
        unsetenv("KAPLOR_HOME");
        diskBiosLoaded = false;
        display.forcedWindowDepth = 0;
    }

    // A configuration file naming the ROM folder, so that the start is no first run.
    void writeIni(int preview = 1) {
        writeText(iniPath(), "[Emulation Setting]\nPreview=" + std::to_string(preview) + "\nNes Sound Enable=0\n"
                             "[Direction]\nRomDir=" + roms_ + "\n");
    }
    TfmInterFace& open() {
        window_ = std::make_unique<TfmInterFace>(display);
        // No real dialog may open under a test: each test puts in the windows it drives.
        window_->emuSetDialog = nullptr;
        window_->dirDialog = nullptr;
        window_->keyJoyDialog = nullptr;
        window_->romInfoDialog = nullptr;
        window_->nsfPlayer = nullptr;
        window_->messageBox = [this](const QString& caption, const QString& text) { messages_.push_back({caption, text}); };
        window_->openDocument = [this](const QString& path) {
            documents_.push_back(path);
            return true;
        };
        return *window_;
    }
    void select(int row) {
        window_->lvFile->selectionModel()->select(window_->rows->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    bool fillEnds() { return waitFor([&] { return !window_->IsFilling && !window_->fillInstalled(); }); }
    std::vector<int> entryOrder() const {
        std::vector<int> order;
        for (int r = 0; r < window_->rows->rowCount(); ++r) order.push_back(window_->rows->entryAt(r));
        return order;
    }

    std::string home_;
    std::string roms_;
    std::unique_ptr<TfmInterFace> window_;
    std::vector<std::pair<QString, QString>> messages_;
    std::vector<QString> documents_;
};

// --- sorting --------------------------------------------------------------------------------

ROMDATABASE listEntry(const std::string& name, int mapper, const std::string& eng, const std::string& jpn,
                      const std::string& price) {
    ROMDATABASE e;
    e.FileName = "/nowhere/" + name;
    e.Mapper = mapper;
    e.EngName = eng;
    e.JpnName = jpn;
    e.Price = price;
    e.RomType = kImageCartridge;
    return e;
}

class SortTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        writeIni();
        // Entry order: 0..4. Japanese names are Shift-JIS: ア (83 41), あ (82 A0).
        RomListTable = {listEntry("e.nes", 10, "cherry", "\x83\x41", "12000"), listEntry("b.nes", 2, "Banana", "B", "980"),
                        listEntry("d.nes", 1, "apple", "\x82\xA0", "abc"), listEntry("a.nes", 66, "date", "A", "4800"),
                        listEntry("c.nes", 4, "Apple", "C", "")};
        ASSERT_TRUE(SaveRomList(RomListTable, home_ + "Game.LST"));
        RomListTable.clear();
        open();
        window_->rows->setCollationLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void click(int column) { emit window_->lvFile->header()->sectionClicked(column); }
};

TEST_F(SortTest, TheSavedListComesBackSortedByFileNameWithoutAFill) {
    EXPECT_FALSE(window_->IsFilling);
    EXPECT_FALSE(window_->fillInstalled());
    EXPECT_EQ(entryOrder(), (std::vector<int>{3, 1, 4, 2, 0}));
    EXPECT_EQ(window_->rows->data(window_->rows->index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("2"));
}

TEST_F(SortTest, TheSameColumnTwiceSortsDescendingAThirdTimeAscendingANewColumnAscending) {
    click(1);
    EXPECT_EQ(entryOrder(), (std::vector<int>{2, 1, 4, 0, 3}));  // 1, 2, 4, 10, 66: numbers, not texts
    click(1);
    EXPECT_TRUE(window_->SortDescending);
    EXPECT_EQ(entryOrder(), (std::vector<int>{3, 0, 4, 1, 2}));
    EXPECT_EQ(window_->lvFile->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    click(1);
    EXPECT_EQ(entryOrder(), (std::vector<int>{2, 1, 4, 0, 3}));
    click(1);
    click(10);  // from descending on another column: a new column starts ascending
    EXPECT_FALSE(window_->SortDescending);
    EXPECT_EQ(window_->SortColumn, 10);
    EXPECT_EQ(window_->lvFile->header()->sortIndicatorSection(), 10);
}

TEST_F(SortTest, EachColumnComparesItsOwnWay) {
    struct Case {
        int column;
        std::vector<int> ascending;
    };
    const Case cases[] = {
        // Prices as numbers; "abc" and "" count as 0 (entry index breaks the tie).
        {10, {2, 4, 1, 3, 0}},
        // English names in the locale's order (byte order would put "Apple" and "Banana" first).
        {2, {2, 4, 1, 0, 3}},
        // Japanese names byte by byte: 41 42 43 82A0 8341.
        {4, {3, 1, 4, 2, 0}},
    };
    for (const Case& c : cases) {
        click(c.column);
        EXPECT_EQ(entryOrder(), c.ascending) << "column " << c.column;
    }
}

TEST_F(SortTest, RowsReachTheirEntriesAfterASort) {
    std::vector<std::string> shown;
    window_->romInfoDialog = [&](QWidget*, const ROMDATABASE& e) { shown.push_back(e.FileName); };
    click(1);
    click(1);  // descending by mapper: 66, 10, 4, 2, 1
    for (int row : {0, 3}) {
        select(row);
        window_->bInfoClick();
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"/nowhere/a.nes", "/nowhere/b.nes"}));
    // The selection follows its row through a sort.
    click(0);
    EXPECT_EQ(window_->selectedEntry(), 1);
}

// --- the fill and the preview ---------------------------------------------------------------

class FillTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        int n = 0;
        for (int mapper : {2, 10, 0, 3, 1}) writeFile(roms_ + "game" + std::to_string(n++) + ".nes", spinningCartridge(mapper));
        writeText(roms_ + "notes.txt", "not an image");
    }
};

TEST_F(FillTest, TheFillRunsOnItsThreadAndThePreviewStartsWhenItEnds) {
    writeIni();
    TfmInterFace& w = open();
    // Held, the fill reads nothing, but the scan's names come in.
    w.pauseFill();
    EXPECT_TRUE(w.IsFilling);
    ASSERT_TRUE(waitFor([&] { return w.rows->rowCount() == 5; }));
    waitFor([] { return false; }, 50);
    EXPECT_EQ(w.FillCursor, 0);
    EXPECT_TRUE(w.rows->data(w.rows->index(0, 1), Qt::DisplayRole).toString().isEmpty());
    w.show();
    // Selecting, sorting and the information button do nothing while the fill runs.
    select(1);
    int infos = 0;
    w.romInfoDialog = [&](QWidget*, const ROMDATABASE&) { ++infos; };
    emit w.lvFile->header()->sectionClicked(1);
    w.bInfoClick();
    EXPECT_EQ(w.SortColumn, 0);
    EXPECT_EQ(infos, 0);
    EXPECT_FALSE(w.PreviewRunning);
    EXPECT_EQ(w.FillCursor, 0);  // showing the window did not let the held fill go

    w.resumeFill();
    ASSERT_TRUE(fillEnds());
    EXPECT_EQ(w.FillCursor, 5);
    EXPECT_EQ(w.rows->data(w.rows->index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("2"));
    EXPECT_EQ(w.rows->data(w.rows->index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("10"));
    ASSERT_TRUE(w.PreviewRunning);
    EXPECT_EQ(w.PreviewIndex, w.rows->entryAt(1));
    EXPECT_FALSE(w.iMark->isVisibleTo(w.pPreview));
    EXPECT_EQ(display.window, w.pPreview);
    const uint32_t frames = display.framesPresented.load();
    EXPECT_TRUE(waitFor([&] { return display.framesPresented.load() > frames + 3; }));
    // The preview runs without cheats, whatever the configuration says (it opens its runner with
    // these settings).
    EXPECT_FALSE(settingsFor(w.cfg, RunnerUse::preview).cheatsEnabled);
    Configuration withCheats = w.cfg;
    withCheats.cheatEnable = 1;
    EXPECT_FALSE(settingsFor(withCheats, RunnerUse::preview).cheatsEnabled);
    // The fixed frame skip of the preview (the default) still runs in real time: at most one
    // frame per 17 ms tick, where an unpaced machine runs hundreds.
    const uint32_t run = framesRun;
    QElapsedTimer clock;
    clock.start();
    waitFor([] { return false; }, 500);
    EXPECT_LE(framesRun - run, static_cast<uint32_t>(clock.elapsed() / 17 + 4));

    // Sorting works now; the same row keeps its preview.
    emit w.lvFile->header()->sectionClicked(1);
    EXPECT_EQ(w.SortColumn, 1);
    EXPECT_EQ(w.rows->data(w.rows->index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("0"));

    // Switching the preview off shows the mark; on again restarts the same game from power-on.
    w.bPreviewClick();
    EXPECT_FALSE(w.PreviewRunning);
    EXPECT_TRUE(w.iMark->isVisibleTo(w.pPreview));
    EXPECT_EQ(w.bPreview->text(), QStringLiteral("プレビューの開始"));
    // No machine runs: no frame ends.
    const uint32_t stoppedAt = framesRun;
    waitFor([] { return false; }, 100);
    EXPECT_EQ(framesRun, stoppedAt);
    w.bPreviewClick();
    EXPECT_TRUE(w.PreviewRunning);
    EXPECT_EQ(w.bPreview->text(), QStringLiteral("プレビューの中止"));
    // The machine runs again on the preview's thread.
    EXPECT_TRUE(waitFor([&] { return framesRun > stoppedAt + 2; }));
}

TEST_F(FillTest, WithPreviewOffTheWindowNeverPreviewsUntilTheButton) {
    writeIni(0);
    TfmInterFace& w = open();
    EXPECT_EQ(w.bPreview->text(), QStringLiteral("プレビューの開始"));
    w.show();
    ASSERT_TRUE(fillEnds());
    select(2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.PreviewRunning);
    EXPECT_TRUE(w.iMark->isVisibleTo(w.pPreview));
    w.bPreviewClick();
    EXPECT_TRUE(w.PreviewRunning);
    EXPECT_EQ(w.cfg.preview, 1);
}

TEST_F(FillTest, ClosingDuringTheFillDeletesTheListCacheAfterItWritesIt) {
    writeIni();
    writeText(home_ + "Game.LST", "stale");
    {
        TfmInterFace& w = open();  // the stale cache loads nothing: an empty list, no fill
        EXPECT_EQ(w.rows->rowCount(), 0);
        w.RescanRomFolders();
        w.show();
        w.close();
        EXPECT_FALSE(fs::exists(home_ + "Game.LST"));
        window_.reset();
    }
    // No cache: this start scans, fills and writes the cache at close.
    TfmInterFace& w = open();
    w.show();
    ASSERT_TRUE(fillEnds());
    w.close();
    window_.reset();
    ASSERT_TRUE(fs::exists(home_ + "Game.LST"));

    // The images are gone: the next start shows the list from the cache without opening any.
    for (int n = 0; n < 5; ++n) fs::remove(roms_ + "game" + std::to_string(n) + ".nes");
    TfmInterFace& again = open();
    again.show();
    EXPECT_FALSE(again.IsFilling);
    EXPECT_FALSE(again.fillInstalled());
    ASSERT_EQ(again.rows->rowCount(), 5);
    EXPECT_EQ(again.rows->data(again.rows->index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("10"));
    EXPECT_EQ(again.rows->data(again.rows->index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("game1.nes"));
}

// --- running files --------------------------------------------------------------------------

// An 8 KB BIOS-shaped program of our own: it spins at $E000, where the reset vector points.
std::vector<uint8_t> spinningBios() {
    std::vector<uint8_t> bios(kDiskBiosSize, 0xEA);
    bios[0] = 0x4C;
    bios[1] = 0x00;
    bios[2] = 0xE0;
    bios[0x1FFC] = 0x00;
    bios[0x1FFD] = 0xE0;
    return bios;
}

std::vector<uint8_t> diskImage() {
    std::vector<uint8_t> disk(16 + kDiskSideSize);
    std::memcpy(disk.data(), "FDS\x1A", 4);
    disk[4] = 1;
    return disk;
}

TEST_F(FillTest, AnImageDroppedOnTheBrowserRunsAndTheBrowserComesBack) {
    writeIni();
    TfmInterFace& w = open();
    w.show();
    ASSERT_TRUE(fillEnds());
    ASSERT_TRUE(test::dropFile(&w, roms_ + "game2.nes"));
    ASSERT_NE(findGameWindow(), nullptr);
    EXPECT_EQ(findGameWindow()->imageFile, roms_ + "game2.nes");
    EXPECT_FALSE(w.isVisible());
    findGameWindow()->close();
    ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));
    // A file of none of the kinds starts nothing, as the open command's would.
    ASSERT_TRUE(test::dropFile(&w, roms_ + "notes.txt"));
    EXPECT_EQ(findGameWindow(), nullptr);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(FillTest, AnImageOnTheCommandLineThatCannotRunIsExplainedInABox) {
    diskBiosLoaded = false;
    writeFile(home_ + "disksys.rom", spinningBios());
    writeFile(roms_ + "disk.fds", diskImage());
    std::vector<uint8_t> mapper100 = spinningCartridge(0);
    mapper100[6] = static_cast<uint8_t>((mapper100[6] & 0x0F) | 0x40);
    mapper100[7] = static_cast<uint8_t>((mapper100[7] & 0x0F) | 0x60);
    writeFile(roms_ + "m100.nes", mapper100);
    std::vector<uint8_t> cut = spinningCartridge(0);
    cut.resize(cut.size() / 2);
    writeFile(roms_ + "cut.nes", cut);
    const struct {
        std::string file;
        const char* sentence;  // nullptr: runs, no box
    } cases[] = {
        {"game0.nes", nullptr},
        {"disk.fds", nullptr},  // the BIOS beside the program is loaded for the check
        {"missing.nes", "no such file"},
        {"notes.txt", "not a game image"},
        {"", "folder"},
        {"m100.nes", "mapper 100 is not supported"},
        {"cut.nes", "the file is shorter than its header says"},
    };
    for (const auto& c : cases) {
        std::vector<QString> boxes;
        const std::string why =
            checkCommandLineImage(roms_ + c.file, [&](const QString& text) { boxes.push_back(text); });
        if (!c.sentence) {
            EXPECT_EQ(why, "") << c.file;
            EXPECT_TRUE(boxes.empty()) << c.file;
            continue;
        }
        EXPECT_NE(why.find(c.sentence), std::string::npos) << c.file << ": " << why;
        ASSERT_EQ(boxes.size(), 1u) << c.file;
        // The box says it in Japanese (stderr keeps the English sentence).
        EXPECT_EQ(boxes[0], QString::fromStdString(roms_ + c.file) + QStringLiteral(": ") + japaneseText(why)) << c.file;
        EXPECT_FALSE(boxes[0].contains(QString::fromStdString(why))) << c.file;
    }
}

TEST_F(FillTest, RunGameStartsEachKindAndTheWindowComesBackWhenItCloses) {
    writeIni();
    writeFile(home_ + "disksys.rom", spinningBios());
    writeFile(roms_ + "disk.fds", diskImage());
    std::vector<uint8_t> nsf(128 + 16, 0);
    std::memcpy(nsf.data(), "NESM\x1A", 5);
    nsf[6] = 1;
    writeFile(roms_ + "tune.nsf", nsf);
    TfmInterFace& w = open();
    EXPECT_TRUE(diskBiosLoaded);
    w.show();
    ASSERT_TRUE(fillEnds());

    // Cartridge and disk image: the game window runs it, the browser hides until it closes.
    for (const std::string name : {"game0.nes", "disk.fds"}) {
        ASSERT_TRUE(w.RunGame(roms_ + name)) << name;
        EXPECT_FALSE(w.isVisible());
        ASSERT_NE(findGameWindow(), nullptr);
        ASSERT_TRUE(waitFor([] { return display.framesPresented.load() > 2 && findGameWindow() && findGameWindow()->gameStarted(); })) << name;
        if (name == "disk.fds") {
            findGameWindow()->runner().pause();
            ASSERT_NE(mem.cpu, nullptr);
            EXPECT_EQ(std::memcmp(mem.cpu + 0xE000, spinningBios().data(), kDiskBiosSize), 0);
            findGameWindow()->runner().resume();
        }
        findGameWindow()->close();
        ASSERT_TRUE(waitFor([&] { return w.isVisible(); })) << name;
        EXPECT_EQ(findGameWindow(), nullptr);
    }

    // A tune: without a player nothing starts; with one the browser hides until the player closes.
    EXPECT_FALSE(w.RunGame(roms_ + "tune.nsf"));
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(w.isVisible());
    std::function<void()> playerClosed;
    std::string played;
    w.nsfPlayer = [&](QWidget* owner, const std::string& path, const Configuration&, std::function<void()> onClosed) {
        EXPECT_EQ(owner, &w);
        played = path;
        playerClosed = std::move(onClosed);
    };
    ASSERT_TRUE(w.RunGame(roms_ + "tune.nsf"));
    EXPECT_EQ(played, roms_ + "tune.nsf");
    EXPECT_FALSE(w.isVisible());
    playerClosed();
    ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));

    // Anything else starts nothing and says why.
    EXPECT_FALSE(w.RunGame(roms_ + "notes.txt"));
    EXPECT_FALSE(w.RunGame(roms_ + "missing.nes"));
    EXPECT_EQ(findGameWindow(), nullptr);
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0], (std::pair<QString, QString>{QStringLiteral("エラー"),
                                                         QString::fromStdString(roms_) + QStringLiteral("notes.txt: ゲームのイメージではありません")}));
    EXPECT_EQ(messages_[1].second, QString::fromStdString(roms_) + QStringLiteral("missing.nes: ファイルがありません"));
}

TEST_F(FillTest, AGameStartedDuringTheFillPausesItAndTheFillGoesOnAfterwards) {
    writeIni();
    TfmInterFace& w = open();
    w.show();
    w.FillOnIdle();
    ASSERT_TRUE(w.RunGame(roms_ + "game3.nes"));
    EXPECT_FALSE(w.fillInstalled());
    const int cursor = w.FillCursor;
    ASSERT_TRUE(waitFor([] { return findGameWindow() && findGameWindow()->gameStarted(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.FillCursor, cursor);
    findGameWindow()->close();
    ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));
    EXPECT_TRUE(fillEnds());
    EXPECT_EQ(w.FillCursor, 5);
}

TEST_F(FillTest, EnterDoubleClickAndTheRunButtonRunTheSelectedRowOnly) {
    writeIni(0);
    TfmInterFace& w = open();
    w.show();
    ASSERT_TRUE(fillEnds());
    const std::vector<std::function<void()>> triggers = {
        [&] {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(w.lvFile, &enter);
        },
        [&] { w.lvFileDblClick(); },
        [&] { w.bRun->click(); },
    };
    for (size_t i = 0; i < triggers.size(); ++i) {
        w.lvFile->selectionModel()->clearSelection();
        triggers[i]();
        EXPECT_EQ(findGameWindow(), nullptr) << "without a selection, trigger " << i;
        select(3);
        triggers[i]();
        ASSERT_NE(findGameWindow(), nullptr) << "trigger " << i;
        EXPECT_EQ(findGameWindow()->imageFile, roms_ + "game3.nes");
        findGameWindow()->close();
        ASSERT_TRUE(waitFor([&] { return w.isVisible() && findGameWindow() == nullptr; })) << i;
    }
}

TEST_F(FillTest, OpeningAFileKeepsItsFolderEvenWhenItIsNoImage) {
    writeIni();
    TfmInterFace& w = open();
    QString filter;
    w.openFileDialog = [&](QWidget*, const QString&, const QString& f) {
        filter = f;
        return QString::fromStdString(roms_ + "notes.txt");
    };
    w.miDialogClick();
    EXPECT_EQ(w.cfg.dialogDir, roms_);
    EXPECT_TRUE(filter.startsWith(QStringLiteral("全てのNESファイル (*.nes;*.nez;*.nsf;*.fds) (")));
    EXPECT_TRUE(filter.contains(QStringLiteral(";;全てのファイル (*.*) (*)")));
    ASSERT_TRUE(fillEnds());
    EXPECT_EQ(w.rows->rowCount(), 5);  // not added to the list
    EXPECT_TRUE(w.cfg.browser.recentFiles.empty());  // nor to the recent files: it did not run
}

// --- layout, first run, commands --------------------------------------------------------------

TEST_F(MainWindowTest, TheLayoutFollowsTheDesignAndTheResizeRule) {
    writeIni();
    TfmInterFace& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("KAPLOR k1.1"));
    w.show();
    ASSERT_TRUE(waitFor([&] { return w.centralWidget()->size() == QSize(632, 434); })) << w.centralWidget()->width();
    struct Case {
        int width, height;
        int buttonLeft, previewLeft, listWidth, listHeight;
    };
    const Case cases[] = {
        {632, 434, 396, 376, 377, 393}, {633, 435, 397, 377, 378, 394}, {500, 300, 396, 376, 377, 393},
        {1000, 700, 764, 744, 745, 659},
    };
    for (const Case& c : cases) {
        w.FormResize(c.width, c.height);
        for (QPushButton* b : {w.bFont, w.bRefresh, w.bRun, w.bInfo, w.bPreview}) {
            EXPECT_EQ(b->x(), c.buttonLeft) << c.width;
            EXPECT_EQ(b->size(), QSize(221, 29));
        }
        EXPECT_EQ(w.pPreview->geometry(), QRect(c.previewLeft, 192, 256, 240)) << c.width;
        EXPECT_EQ(w.lvFile->geometry(), QRect(0, 40, c.listWidth, c.listHeight)) << c.width;
    }
    // A real resize of the window goes through the same rule.
    w.resize(900, 600 + w.menuBar()->height());
    ASSERT_TRUE(waitFor([&] { return w.centralWidget()->width() == 900; }));
    EXPECT_EQ(w.bRun->geometry(), QRect(664, 104, 221, 29));
    EXPECT_EQ(w.lvFile->height(), w.centralWidget()->height() - 41);

    // Captions, hints and the eleven columns.
    const std::vector<std::pair<QWidget*, const char*>> buttons = {
        {w.bFont, "ファイルリストのフォント設定"}, {w.bRefresh, "ロムデータベースの更新"}, {w.bRun, "選択ゲームの実行"},
        {w.bInfo, "選択ロム情報の表示"},           {w.bPreview, "プレビューの中止"}};
    for (const auto& [b, caption] : buttons) EXPECT_EQ(static_cast<QPushButton*>(b)->text(), QString::fromUtf8(caption));
    const std::vector<std::pair<QToolButton*, const char*>> tools = {
        {w.tbDialog, "開く"}, {w.tbExit, "プログラムの終了"}, {w.tbDir, "フォルダの設定"}, {w.tbInp, "キー設定"},
        {w.tbEmu, "エミュレータの設定"}, {w.tbHelp, "ヘルプ"}, {w.tbAbout, "このプログラムについて"}};
    for (const auto& [b, hint] : tools) {
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(hint));
        EXPECT_EQ(b->size(), QSize(39, 38));
        EXPECT_FALSE(b->icon().isNull());
    }
    EXPECT_EQ(w.rows->columnCount(), 11);
    EXPECT_EQ(w.rows->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("日本語名 (BIG5)"));
    EXPECT_EQ(w.lvFile->header()->sectionSize(2), 120);
    EXPECT_EQ(w.lvFile->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(w.miAbout->text(), QStringLiteral("バージョン情報(A)"));
    EXPECT_EQ(w.miKeyJoy->text(), QStringLiteral("キーの設定(&I)"));
    EXPECT_FALSE(w.iMark->pixmap().isNull());
}

TEST_F(MainWindowTest, TheFirstRunShowsHelpAndTheDialogsOnceThenScansTheChosenFolder) {
    writeFile(roms_ + "only.nes", spinningCartridge(0));
    writeText(home_ + "readmej.html", "<html></html>");
    ASSERT_FALSE(fs::exists(iniPath()));
    TfmInterFace& w = open();
    // A first start gets a playable pad 1.
    EXPECT_EQ(w.cfg.keyboard[0].key[0], 'X');
    std::vector<std::string> calls;
    w.dirDialog = [&](QWidget*, Configuration& c) {
        calls.push_back("dir");
        c.romDir = roms_;
        c.saveDir.clear();  // an empty folder becomes the program folder
        return true;
    };
    w.keyJoyDialog = [&](QWidget*, Configuration&) {
        calls.push_back("keys");
        return false;
    };
    w.show();
    EXPECT_EQ(calls, (std::vector<std::string>{"dir", "keys"}));
    ASSERT_EQ(documents_.size(), 1u);
    EXPECT_EQ(documents_[0], QString::fromStdString(home_ + "readmej.html"));
    EXPECT_EQ(w.cfg.saveDir, home_);
    EXPECT_TRUE(w.FirstRunDone);
    EXPECT_TRUE(w.IsFilling);
    ASSERT_TRUE(waitFor([&] { return w.rows->rowCount() == 1; }));
    w.hide();
    w.show();
    EXPECT_EQ(calls.size(), 2u);
    ASSERT_TRUE(fillEnds());
    w.close();
    window_.reset();
    // The configuration is written at the end with the chosen folder.
    Configuration back;
    ReadConfiguration(iniPath(), back, home_);
    EXPECT_EQ(back.romDir, roms_);
}

TEST_F(MainWindowTest, AConfigurationThatCannotBeWrittenAtTheEndIsReported) {
    writeIni();
    open();
    // A folder where the file should be: the write at destruction fails whoever runs the test.
    fs::remove(iniPath());
    fs::create_directory(iniPath());
    messages_.clear();
    window_.reset();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].first, QStringLiteral("エラー"));
    EXPECT_TRUE(messages_[0].second.contains(QString::fromStdString(iniPath()))) << messages_[0].second.toStdString();
}

TEST_F(MainWindowTest, TheProgramsOwnWindowsAreInTheSlotsAndHelpNeedsItsPage) {
    writeIni();
    {
        TfmInterFace fresh(display);
        EXPECT_TRUE(fresh.emuSetDialog && fresh.dirDialog && fresh.keyJoyDialog && fresh.romInfoDialog &&
                    fresh.nsfPlayer);
    }
    TfmInterFace& w = open();
    messages_.clear();
    w.miHelpClick();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], (std::pair<QString, QString>{QStringLiteral("エラー"), QStringLiteral("Readmej.htmlが見つかりません。")}));
    writeText(home_ + "readmej.html", "<html></html>");
    w.miHelpClick();
    EXPECT_EQ(documents_.size(), 1u);
    EXPECT_EQ(messages_.size(), 1u);
    // A desktop with no program for the page says so.
    w.openDocument = [](const QString&) { return false; };
    w.miHelpClick();
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].first, QStringLiteral("エラー"));

    // The emulation dialog: OK keeps its values but not the preview switch; Cancel restores
    // the user palettes it edited.
    w.emuSetDialog = [](QWidget*, Configuration& c) {
        c.paletteNumber = 3;
        c.preview = 0;
        return true;
    };
    w.miEmuClick();
    EXPECT_EQ(w.cfg.paletteNumber, 3);
    EXPECT_EQ(w.cfg.preview, 1);
    const PaletteTable before = PaletteTables[0];
    w.emuSetDialog = [](QWidget*, Configuration& c) {
        PaletteTables[0][5].red ^= 0xFF;
        c.paletteNumber = 4;
        return false;
    };
    w.miEmuClick();
    EXPECT_EQ(w.cfg.paletteNumber, 3);
    EXPECT_EQ(std::memcmp(&PaletteTables[0], &before, sizeof before), 0);

    // The folder dialog rescans only when the ROM folders changed.
    int scans = 0;
    w.dirDialog = [&](QWidget*, Configuration& c) {
        ++scans;
        c.picDir = home_ + "pics/";
        return true;
    };
    w.FillCursor = 99;
    w.miDirClick();
    EXPECT_EQ(w.FillCursor, 99);
    EXPECT_EQ(w.cfg.picDir, home_ + "pics/");
    EXPECT_EQ(scans, 1);

    // The list font: the chosen one is shown and kept for the configuration file; Cancel
    // changes nothing.
    w.fontDialog = [](QWidget*, QFont& f) {
        f.setFamily(QStringLiteral("DejaVu Sans"));
        f.setPointSize(14);
        f.setBold(true);
        return true;
    };
    w.bFont->click();
    EXPECT_EQ(w.cfg.fontName, "DejaVu Sans");
    EXPECT_EQ(w.cfg.fontSize, 14);
    EXPECT_EQ(w.cfg.fontBold, 1);
    EXPECT_EQ(w.lvFile->font().pointSize(), 14);
    w.fontDialog = [](QWidget*, QFont& f) {
        f.setPointSize(30);
        return false;
    };
    w.bFont->click();
    EXPECT_EQ(w.cfg.fontSize, 14);

    // About: a modal box, closed here from a timer.
    QTimer::singleShot(50, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    w.miAboutClick();
    EXPECT_TRUE(aboutText().contains(QStringLiteral("LGPL")));
}

// --- what a new user met ---------------------------------------------------------------------

class NewUserTest : public FillTest {
protected:
    static std::string fileNameOf(const std::string& path) { return fs::path(path).filename().string(); }
    int rowOf(const std::string& name) const {
        for (int r = 0; r < window_->rows->rowCount(); ++r)
            if (fileNameOf(window_->RomListTable[static_cast<size_t>(window_->rows->entryAt(r))].FileName) == name) return r;
        return -1;
    }
    std::string selectedName() const {
        const int e = window_->selectedEntry();
        return e < 0 ? std::string() : fileNameOf(window_->RomListTable[static_cast<size_t>(e)].FileName);
    }
    void pressReturn(QWidget* target) { QTest::keyClick(target, Qt::Key_Return); }
};

TEST_F(NewUserTest, AnImageThatCannotRunIsExplainedAndItsRowSaysWhyInThePreview) {
    std::vector<uint8_t> mapper100 = spinningCartridge(0);
    mapper100[6] = static_cast<uint8_t>((mapper100[6] & 0x0F) | 0x40);
    mapper100[7] = static_cast<uint8_t>((mapper100[7] & 0x0F) | 0x60);
    writeFile(roms_ + "m100.nes", mapper100);
    std::vector<uint8_t> cut = spinningCartridge(0);
    cut.resize(cut.size() / 2);
    writeFile(roms_ + "cut.nes", cut);
    writeFile(roms_ + "empty.nes", {});
    std::vector<uint8_t> noise(5000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
    writeFile(roms_ + "noise.nes", noise);
    writeFile(roms_ + "disk.fds", diskImage());  // no BIOS anywhere
    writeIni();
    TfmInterFace& w = open();
    w.show();
    ASSERT_TRUE(fillEnds());
    const int rowsBefore = w.rows->rowCount();
    const struct {
        const char* file;
        const char* sentence;
    } cases[] = {
        {"m100.nes", "マッパー 100 には対応していません"},
        {"cut.nes", "ファイルがヘッダの示す長さより短くなっています (PRG ROM が欠けています)"},
        {"empty.nes", "ゲームのイメージではありません"},
        {"noise.nes", "ゲームのイメージではありません"},
        {"disk.fds", "ディスクイメージの実行にはディスクBIOS (disksys.rom) が必要です"},
    };
    for (const auto& c : cases) {
        const int row = rowOf(c.file);
        ASSERT_GE(row, 0) << c.file;
        select(row);
        // The preview panel: the mark with the sentence under it.
        EXPECT_FALSE(w.PreviewRunning) << c.file;
        EXPECT_TRUE(w.iMark->isVisibleTo(w.pPreview)) << c.file;
        EXPECT_TRUE(w.lPreviewProblem->isVisibleTo(w.pPreview)) << c.file;
        EXPECT_EQ(w.lPreviewProblem->text(), QString::fromUtf8(c.sentence)) << c.file;
        // Enter, a double click and the run button: a box each, no window; the list, its
        // selection and the browser stay.
        messages_.clear();
        pressReturn(w.lvFile);
        w.lvFileDblClick();
        w.bRun->click();
        EXPECT_EQ(findGameWindow(), nullptr) << c.file;
        ASSERT_EQ(messages_.size(), 3u) << c.file;
        for (const auto& m : messages_)
            EXPECT_EQ(m, (std::pair<QString, QString>{QStringLiteral("エラー"), QString::fromStdString(roms_ + c.file) +
                                                                                  QStringLiteral(": ") + QString::fromUtf8(c.sentence)}))
                << c.file;
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.rows->rowCount(), rowsBefore);
        EXPECT_EQ(selectedName(), c.file);
    }
    // Through the open command as well.
    messages_.clear();
    w.openFileDialog = [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(roms_ + "m100.nes"); };
    w.miDialogClick();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].second.endsWith(QStringLiteral("マッパー 100 には対応していません")));
    // A row that runs shows its game and no sentence.
    select(rowOf("game0.nes"));
    ASSERT_TRUE(w.PreviewRunning);
    EXPECT_FALSE(w.lPreviewProblem->isVisibleTo(w.pPreview));
}

TEST_F(NewUserTest, EnterRunsTheSelectedGameFromAnywhereButATextBoxAndTheListGetsTheFocusBack) {
    writeIni(0);
    TfmInterFace& w = open();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_TRUE(fillEnds());
    select(rowOf("game3.nes"));
    // A button that had the focus (reached with Tab): Enter runs the selected game.
    w.bInfo->setFocus();
    ASSERT_TRUE(waitFor([&] { return w.bInfo->hasFocus(); }));
    pressReturn(w.bInfo);
    ASSERT_NE(findGameWindow(), nullptr);
    EXPECT_EQ(findGameWindow()->imageFile, roms_ + "game3.nes");
    findGameWindow()->close();
    ASSERT_TRUE(waitFor([&] { return w.isVisible() && findGameWindow() == nullptr; }));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Coming back from the game, the list has the focus.
    EXPECT_TRUE(waitFor([&] { return w.lvFile->hasFocus(); }));

    // A box the user types into keeps its Enter.
    auto* edit = new QLineEdit(w.centralWidget());
    edit->show();
    edit->setFocus();
    ASSERT_TRUE(waitFor([&] { return edit->hasFocus(); }));
    pressReturn(edit);
    EXPECT_EQ(findGameWindow(), nullptr);
    delete edit;

    // After each button, menu command and dialog the list has the focus again, so that Space
    // does not repeat the command and Enter runs the game.
    int fonts = 0;
    int keys = 0;
    w.fontDialog = [&](QWidget*, QFont&) {
        ++fonts;
        return false;
    };
    w.keyJoyDialog = [&](QWidget*, Configuration&) {
        ++keys;
        return false;
    };
    w.bFont->setFocus();
    ASSERT_TRUE(waitFor([&] { return w.bFont->hasFocus(); }));
    QTest::mouseClick(w.bFont, Qt::LeftButton);
    EXPECT_EQ(fonts, 1);
    EXPECT_TRUE(w.lvFile->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(fonts, 1);
    w.tbInp->setFocus();
    w.tbInp->click();
    EXPECT_EQ(keys, 1);
    EXPECT_TRUE(w.lvFile->hasFocus());
    w.miKeyJoy->trigger();
    EXPECT_EQ(keys, 2);
    EXPECT_TRUE(w.lvFile->hasFocus());
    EXPECT_EQ(w.bFont->focusPolicy(), Qt::TabFocus);
}

TEST_F(NewUserTest, TheRescanKeepsTheSelectedGameAndItsPreviewAndShowsItsProgress) {
    writeIni();
    TfmInterFace& w = open();
    w.show();
    ASSERT_TRUE(fillEnds());
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("ロムデータベースの更新が終わりました (5 件)"));
    select(rowOf("game3.nes"));
    ASSERT_TRUE(w.PreviewRunning);
    // A new image appears before the rescan and sorts before the selected one.
    writeFile(roms_ + "a-first.nes", spinningCartridge(0));
    w.pauseFill();
    w.bRefresh->click();
    EXPECT_TRUE(w.IsFilling);
    EXPECT_FALSE(w.PreviewRunning);
    EXPECT_TRUE(w.bCancelScan->isVisible());
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("ロムを探しています... 0 件  "));
    // The names come in (the fill held): the selected file is selected again as its row comes.
    const QString waiting = QStringLiteral("ロムデータベースを更新しています... 0 / 6  ") + QString::fromStdString(roms_);
    ASSERT_TRUE(waitFor([&] { return w.statusBar()->currentMessage() == waiting; })) << w.statusBar()->currentMessage().toStdString();
    EXPECT_EQ(w.rows->rowCount(), 6);
    EXPECT_EQ(selectedName(), "game3.nes");
    w.resumeFill();
    ASSERT_TRUE(fillEnds());
    EXPECT_FALSE(w.bCancelScan->isVisible());
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("ロムデータベースの更新が終わりました (6 件)"));
    EXPECT_EQ(selectedName(), "game3.nes");
    ASSERT_TRUE(w.PreviewRunning);
    EXPECT_EQ(fileNameOf(w.RomListTable[static_cast<size_t>(w.PreviewIndex)].FileName), "game3.nes");
    // The selected file gone: nothing is selected, the list is new.
    fs::remove(roms_ + "game3.nes");
    w.bRefresh->click();
    ASSERT_TRUE(fillEnds());
    EXPECT_EQ(w.selectedEntry(), -1);
    EXPECT_EQ(w.rows->rowCount(), 5);
    // The layout keeps its design size with the status bar.
    EXPECT_TRUE(w.statusBar()->isVisible());
}

TEST_F(NewUserTest, AFirstStartTellsOnceWhenHelpCannotOpenAndFillsTheUserPalettes) {
    writeText(home_ + "readmej.html", "<html></html>");
    PaletteTables[0].fill({});
    PaletteTables[1].fill({});
    TfmInterFace& w = open();
    w.openDocument = [](const QString&) { return false; };
    w.show();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].first, QStringLiteral("エラー"));
    EXPECT_EQ(messages_[0].second, QStringLiteral("ヘルプを開くプログラムが見つかりません。\n") + QString::fromStdString(home_ + "readmej.html"));
    w.hide();
    w.show();
    EXPECT_EQ(messages_.size(), 1u);
    // Neither user palette was ever saved: both are the default palette, not black.
    for (int table : {0, 1})
        for (int c = 0; c < kPaletteColours; ++c) {
            const PaletteEntry& e = PaletteTables[table][c];
            ASSERT_EQ(uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue, builtInColour(kDefaultPaletteNumber, c))
                << table << " " << c;
        }
    w.close();
    window_.reset();
    // A saved user palette is the user's: it loads as it was.
    ASSERT_TRUE(fs::exists(home_ + "user0.pal"));
    std::vector<uint8_t> red(kPaletteFileSize, 0);
    for (int c = 0; c < kPaletteColours; ++c) red[3 * c] = 0xC0;
    writeFile(home_ + "user0.pal", red);
    open();
    EXPECT_EQ(PaletteTables[0][9].red, 0xC0);
    EXPECT_EQ(PaletteTables[0][9].green, 0);
}

TEST_F(NewUserTest, AnEndRequestDuringTheFirstStartEndsItThere) {
    writeText(home_ + "readmej.html", "<html></html>");
    TfmInterFace& w = open();
    std::vector<std::string> calls;
    bool closedSeen = false;
    w.onClosed = [&] { closedSeen = true; };
    // The system's end request arrives while the folder dialog is open.
    w.dirDialog = [&](QWidget*, Configuration&) {
        calls.push_back("dir");
        w.close();
        return false;
    };
    w.keyJoyDialog = [&](QWidget*, Configuration&) {
        calls.push_back("keys");
        return false;
    };
    w.show();
    EXPECT_TRUE(closedSeen);
    EXPECT_EQ(calls, std::vector<std::string>{"dir"});
    EXPECT_FALSE(w.FirstRunDone);
    EXPECT_FALSE(w.fillInstalled());
    EXPECT_FALSE(w.PreviewRunning);
    // The configuration is written with the window, as at any end.
    window_.reset();
    EXPECT_TRUE(fs::exists(iniPath()));
}

TEST_F(NewUserTest, TheTitleColumnTakesTheSpareWidthAndTheUsersWidthsAreKept) {
    writeIni();
    TfmInterFace& w = open();
    w.show();
    QHeaderView* header = w.lvFile->header();
    const auto total = [&] {
        int sum = 0;
        for (int c = 0; c < kListColumns; ++c) sum += header->sectionSize(c);
        return sum;
    };
    // The design size: the columns are wider than the list, nothing stretches.
    EXPECT_EQ(header->sectionSize(kTitleColumn), 120);
    w.resize(1600, 700);
    ASSERT_TRUE(waitFor([&] { return w.lvFile->viewport()->width() > 1200; }));
    ASSERT_TRUE(waitFor([&] { return total() == w.lvFile->viewport()->width(); })) << total();
    EXPECT_GT(header->sectionSize(kTitleColumn), 120);
    // A column the user widens takes its room from the title column's spare.
    const int title = header->sectionSize(kTitleColumn);
    header->resizeSection(0, 180);
    EXPECT_EQ(header->sectionSize(kTitleColumn), title - 80);
    EXPECT_EQ(total(), w.lvFile->viewport()->width());
    // The configuration keeps the user's widths, the title column's own one included.
    w.close();
    window_.reset();
    Configuration back;
    ReadConfiguration(iniPath(), back, home_);
    EXPECT_EQ(back.columnWidth[0], 180);
    EXPECT_EQ(back.columnWidth[kTitleColumn], 120);
    EXPECT_EQ(back.columnWidth[1], 80);
    // The user's own wider title column is the least it gets.
    TfmInterFace& again = open();
    again.lvFile->header()->resizeSection(kTitleColumn, 200);
    again.close();
    window_.reset();
    ReadConfiguration(iniPath(), back, home_);
    EXPECT_EQ(back.columnWidth[kTitleColumn], 200);
}

TEST(JapaneseTexts, TheLowerLayersSentencesHaveJapaneseTexts) {
    test::qtApp();
    const struct {
        std::string english;
        const char* japanese;
    } cases[] = {
        {"no such file", "ファイルがありません"},
        {"this is a folder, not a game image", "フォルダです。ゲームのイメージではありません"},
        {"not a game image (its header names no program ROM)", "ゲームのイメージではありません (ヘッダにプログラムROMがありません)"},
        {"mapper 5 is not supported", "マッパー 5 には対応していません"},
        {"the file is shorter than its header says (the trainer is cut off)",
         "ファイルがヘッダの示す長さより短くなっています (トレーナー が欠けています)"},
        {"the disk image is empty", "ディスクイメージが空です"},
        {std::strerror(EACCES), "アクセスが拒否されました"},
        {"The settings could not be saved to /h/kaplorJ.INI: " + std::string(std::strerror(EROFS)) +
             ". The changes made in this session are lost.",
         "設定を /h/kaplorJ.INI に保存できませんでした: 読み取り専用のファイルシステムです。この起動中に変更した設定は失われます。"},
        {"saved on the accurate machine", "accurate のマシンで保存されたステートです (マシンの設定を合わせてください)"},
        {"the archive holds no game image (.nes, .nez or .fds)", "アーカイブにゲームイメージ (.nes, .nez, .fds) がありません"},
        {"something nobody translated", "something nobody translated"},
    };
    for (const auto& c : cases) EXPECT_EQ(japaneseText(c.english), QString::fromUtf8(c.japanese)) << c.english;
    EXPECT_EQ(japaneseFailureLine("my game.nes: a sound file, played by the music player, not a game"),
              QStringLiteral("my game.nes: NSFファイルです。ゲームではなくNSFプレイヤーで再生します"));
    EXPECT_EQ(japaneseFailureLine("Battery Save failed: " + std::string(std::strerror(ENOSPC)) + " - /s/g.sav"),
              QStringLiteral("バッテリーの保存に失敗: ディスクに空きがありません - /s/g.sav"));
    EXPECT_EQ(japaneseFailureLine("Real Time Load failed: saved on the classic machine - /s/g.rts"),
              QStringLiteral("ステートの読み込みに失敗: classic のマシンで保存されたステートです (マシンの設定を合わせてください) - /s/g.rts"));
}

TEST(JapaneseTexts, QtsOwnDialogsSpeakJapanese) {
    test::qtApp();
    QTranslator* translator = installQtJapanese();
    ASSERT_NE(translator, nullptr) << "qtbase_ja.qm is missing (scripts/install-deps.sh installs it)";
    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
    EXPECT_NE(buttons.button(QDialogButtonBox::Open)->text(), QStringLiteral("&Open"));
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

TEST(ListTexts, DatabaseBytesAreDecodedOnlyForDisplay) {
    test::qtApp();
    EXPECT_EQ(decodeShiftJis("\x83\x7D\x83\x8A\x83\x49"), QStringLiteral("マリオ"));
    // A company name stored as Big5 bytes with the ETEN kana.
    EXPECT_EQ(columnDisplayText(6, "\xC7\xD1\xC7\xA3\xC7\x7E\xC7\xB5"), QStringLiteral("フェイス"));
    EXPECT_EQ(columnDisplayText(6, "未設定"), QStringLiteral("未設定"));
    EXPECT_EQ(columnDisplayText(5, "\xA4\x75\xB7\x7E"), QStringLiteral("工業"));
    EXPECT_EQ(columnDisplayText(2, "Super Game"), QStringLiteral("Super Game"));
    struct Price {
        const char* text;
        long long value;
    };
    for (const Price& p : {Price{"4800", 4800}, Price{" 980 ", 980}, Price{"", 0}, Price{"1200yen", 0}, Price{"-5", -5}, Price{"abc", 0}})
        EXPECT_EQ(priceValue(p.text), p.value) << p.text;
}

}  // namespace
}  // namespace kaplor
