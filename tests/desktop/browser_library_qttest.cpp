// The browser as a library: the filter box and the views, favourites, recent games and files,
// play time, the window's place, and the scan thread's progress and cancel.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "core/rom_image.h"
#include "desktop/browser_window.h"
#include "desktop/display.h"
#include "desktop/game_window.h"
#include "desktop/qt_app.h"
#include "desktop/rom_list_model.h"
#include "library/play_store.h"
#include "library/rom_database.h"
#include "settings/config.h"
#include "support/test_archive.h"
#include "support/test_image.h"

// The display device of these windows, as main() owns the program's.
static kaplor::DisplayDevice display;

namespace kaplor {
namespace {

namespace fs = std::filesystem;
using test::waitFor;

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A cartridge whose program spins at $C000; `mark` changes a byte so each has its own CRC.
std::vector<uint8_t> spinningCartridge(int mark) {
    test::ImageSpec spec;
    spec.code = {{0xC000, {0x4C, 0x00, 0xC0}},
                 {0xC100, {static_cast<uint8_t>(mark), static_cast<uint8_t>(mark >> 8)}}};
    return test::buildImage(spec);
}

// A list entry as Game.LST keeps it: titles are the database's bytes (Shift-JIS, Big5).
ROMDATABASE titled(const std::string& file, uint32_t crc, const std::string& eng, const std::string& chi,
                   const std::string& jpn, const std::string& jpnChi) {
    ROMDATABASE e;
    e.FileName = "/nowhere/" + file;
    e.Crc = crc;
    e.EngName = eng;
    e.ChiName = chi;
    e.JpnName = jpn;
    e.JpnChiName = jpnChi;
    e.RomType = kImageCartridge;
    e.PRGnum = 2;
    e.CHRnum = 1;
    return e;
}

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::qtApp();
        display.forcedWindowDepth = 32;
        static int serial = 0;
        home_ = test::tempDir() + "library_home" + std::to_string(++serial) + "/";
        fs::remove_all(home_);
        roms_ = home_ + "roms/";
        fs::create_directories(roms_);
        setenv("KAPLOR_HOME", home_.c_str(), 1);
        RomDatabaseTable.clear();
        std::ofstream(iniPath()) << "[Emulation Setting]\nPreview=0\nNes Sound Enable=0\n[Direction]\nRomDir="
                                 << roms_ << "\n";
    }
    void TearDown() override {
        if (TfmPlay* game = findGameWindow()) {
            game->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        window_.reset();
        unsetenv("KAPLOR_HOME");
        display.forcedWindowDepth = 0;
    }
    TfmInterFace& open() {
        window_ = std::make_unique<TfmInterFace>(display);
        window_->emuSetDialog = nullptr;
        window_->dirDialog = nullptr;
        window_->keyJoyDialog = nullptr;
        window_->romInfoDialog = nullptr;
        window_->nsfPlayer = nullptr;
        window_->messageBox = [this](const QString& caption, const QString& text) {
            messages_.push_back({caption, text});
        };
        window_->openDocument = [](const QString&) { return true; };
        return *window_;
    }
    void reopen() {
        window_->close();
        window_.reset();
        open();
    }
    bool fillEnds() {
        return waitFor([&] { return !window_->IsFilling && !window_->fillInstalled(); }, 20000);
    }
    std::vector<std::string> shownFiles() const {
        std::vector<std::string> out;
        for (int r = 0; r < window_->rows->rowCount(); ++r)
            out.push_back(window_->rows->row(r).shown[0].toStdString());
        return out;
    }
    std::string selectedFile() const {
        const int e = window_->selectedEntry();
        return e < 0 ? std::string()
                     : fs::path(window_->RomListTable[static_cast<size_t>(e)].FileName).filename().string();
    }
    void select(int row) {
        window_->lvFile->selectionModel()->select(
            window_->rows->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        window_->lvFile->setCurrentIndex(window_->rows->index(row, 0));
    }
    // Types `text` into the filter box key by key, as an input method hands over kana and
    // full-width characters (a key event carrying the text).
    void typeInto(QWidget* box, const QString& text) {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(box, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(box, &release);
        }
    }
    void typeFilter(const QString& text) {
        window_->eFilter->clear();
        window_->eFilter->setFocus();
        typeInto(window_->eFilter, text);
        ASSERT_EQ(window_->eFilter->text(), text);
    }

    std::string home_;
    std::string roms_;
    std::unique_ptr<TfmInterFace> window_;
    std::vector<std::pair<QString, QString>> messages_;
};

class FilterTest : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        const std::vector<ROMDATABASE> list = {
            titled("dq.nes", 0x101, "Dragon Quest", "\xAB\x69\xAA\xCC\xB0\xAB\xB4\x63\xC0\x73",
                   "\x83\x68\x83\x89\x83\x53\x83\x93\x83\x4E\x83\x47\x83\x58\x83\x67", ""),
            titled("zelda.nes", 0x102, "The Legend of Zelda", "\xC2\xC4\xBA\xB8\xB9\x46\xB6\xC7\xBB\xA1",
                   "\x83\x5B\x83\x8B\x83\x5F\x82\xCC\x93\x60\x90\xE0",
                   "\xC2\xC4\xBA\xB8\xB9\x46\xB6\xC7\xBB\xA1"),
            titled("smb.nes", 0x103, "Super Mario Bros.",
                   "\xB6\x57\xAF\xC5\xBA\xBF\xA7\x51\xBC\xDA\xA5\x53\xA7\xCC",
                   "\x83\x58\x81\x5B\x83\x70\x81\x5B\x83\x7D\x83\x8A\x83\x49\x83\x75\x83\x89\x83\x55\x81\x5B"
                   "\x83\x59",
                   ""),
            titled("pac.nes", 0x104, "PAC-MAN", "", "\x82\xCF\x82\xC1\x82\xAD\x82\xDC\x82\xF1", ""),
        };
        ASSERT_TRUE(SaveRomList(list, home_ + "Game.LST"));
    }
};

TEST_F(FilterTest, TypingNarrowsTheRowsByFileNameAndEveryTitleAndEscapeBringsThemBack) {
    TfmInterFace& w = open();
    w.show();
    ASSERT_EQ(w.rows->rowCount(), 4);
    const std::vector<std::string> all = shownFiles();
    struct Case {
        const char* typed;
        std::vector<std::string> rows;
    } cases[] = {
        {"zelda", {"zelda.nes"}},    // file name and English title
        {"ＭＡＲＩＯ", {"smb.nes"}}, // full-width typed
        {"ﾄﾞﾗｺﾞﾝ", {"dq.nes"}},      // half-width kana typed, Shift-JIS stored
        {"伝説", {"zelda.nes"}},     // Japanese title (Shift-JIS)
        {"鬥惡龍", {"dq.nes"}},      // Chinese title (Big5)
        {"薩爾達", {"zelda.nes"}},   // Chinese and Japanese-in-Big5 titles
        {"ぱっく", {"pac.nes"}},     // hiragana as typed
        {"パック", {}},              // katakana does not find hiragana
        {".NES", {"dq.nes", "pac.nes", "smb.nes", "zelda.nes"}},
        {"o", {"dq.nes", "smb.nes", "zelda.nes"}},
    };
    for (const Case& c : cases) {
        typeFilter(QString::fromUtf8(c.typed));
        EXPECT_EQ(shownFiles(), c.rows) << c.typed;
    }
    // The selection follows: the first row left is selected, and stays while it is shown.
    typeFilter(QStringLiteral("r"));
    ASSERT_EQ(shownFiles(), (std::vector<std::string>{"dq.nes", "smb.nes"}));
    EXPECT_EQ(selectedFile(), "dq.nes");
    select(1);
    typeInto(w.eFilter, QStringLiteral("o")); // "ro": Super Mario Bros. only
    EXPECT_EQ(selectedFile(), "smb.nes");
    typeInto(w.eFilter, QStringLiteral("x")); // nothing left
    EXPECT_EQ(w.rows->rowCount(), 0);
    EXPECT_EQ(w.selectedEntry(), -1);
    // Escape in the box clears it and gives the list the keys back.
    QTest::keyClick(w.eFilter, Qt::Key_Escape);
    EXPECT_TRUE(w.eFilter->text().isEmpty());
    EXPECT_EQ(shownFiles(), all);
    EXPECT_EQ(w.focusWidget(), w.lvFile);
    // Escape in the list clears a filter too.
    typeFilter(QStringLiteral("pac"));
    EXPECT_EQ(w.rows->rowCount(), 1);
    w.lvFile->setFocus();
    QTest::keyClick(w.lvFile, Qt::Key_Escape);
    EXPECT_EQ(w.rows->rowCount(), 4);
}

TEST_F(FilterTest, AStarredGameShowsItsStarAndInTheFavouritesViewAndKeepsItAfterARestart) {
    TfmInterFace& w = open();
    w.show();
    const auto rowOf = [&](const std::string& file) {
        for (int r = 0; r < w.rows->rowCount(); ++r)
            if (w.rows->row(r).shown[0].toStdString() == file) return r;
        return -1;
    };
    const auto starred = [&](const std::string& file) {
        const int r = rowOf(file);
        return r >= 0 && !w.rows->data(w.rows->index(r, 0), Qt::DecorationRole).isNull();
    };
    select(rowOf("zelda.nes"));
    w.lvFile->setFocus();
    QTest::keyClick(w.lvFile, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(starred("zelda.nes"));
    select(rowOf("pac.nes"));
    w.miFavourite->trigger();
    EXPECT_TRUE(starred("pac.nes"));
    EXPECT_FALSE(starred("dq.nes"));
    // Twice is off again.
    select(rowOf("dq.nes"));
    w.miFavourite->trigger();
    w.miFavourite->trigger();
    EXPECT_FALSE(starred("dq.nes"));

    w.cbView->setCurrentIndex(1);
    EXPECT_EQ(shownFiles(), (std::vector<std::string>{"pac.nes", "zelda.nes"}));
    // The filter narrows the view further.
    typeFilter(QStringLiteral("zel"));
    EXPECT_EQ(shownFiles(), (std::vector<std::string>{"zelda.nes"}));
    w.eFilter->clear();

    reopen();
    TfmInterFace& again = *window_;
    again.show();
    const auto starredAgain = [&](int row) {
        return !again.rows->data(again.rows->index(row, 0), Qt::DecorationRole).isNull();
    };
    int stars = 0;
    for (int r = 0; r < again.rows->rowCount(); ++r)
        stars += starredAgain(r) ? 1 : 0;
    EXPECT_EQ(stars, 2);
    const auto favourites = again.plays.favourites();
    ASSERT_EQ(favourites.size(), 2u);
    EXPECT_EQ(favourites[0].key, (GameKey{0x102, 2 * 16384 + 8192}));
    EXPECT_EQ(favourites[1].key, (GameKey{0x104, 2 * 16384 + 8192}));
}

TEST_F(LibraryTest, APlayedGameIsRecentWithItsPlayTimeAndRecentFilesKeepWhatWasOpened) {
    writeBytes(roms_ + "spin.nes", spinningCartridge(1));
    writeBytes(roms_ + "other.nes", spinningCartridge(2));
    TfmInterFace& w = open();
    w.show();
    ASSERT_TRUE(fillEnds());
    // Opened through the dialog: it runs, and it is the first recent file.
    w.openFileDialog = [&](QWidget*, const QString&, const QString&) {
        return QString::fromStdString(roms_ + "spin.nes");
    };
    w.miDialogClick();
    ASSERT_TRUE(waitFor([] { return findGameWindow() && findGameWindow()->gameStarted(); }));
    EXPECT_EQ(w.cfg.browser.recentFiles, (std::vector<std::string>{roms_ + "spin.nes"}));
    // It runs a little over two seconds, one of them paused by the window: one or two count.
    waitFor([] { return false; }, 1100);
    findGameWindow()->runner().pause();
    waitFor([] { return false; }, 1100);
    findGameWindow()->runner().resume();
    waitFor([] { return false; }, 1100);
    findGameWindow()->close();
    ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));

    // A game run from the list is recent too but no recent file.
    for (int r = 0; r < w.rows->rowCount(); ++r)
        if (w.rows->row(r).shown[0] == QStringLiteral("other.nes")) select(r);
    ASSERT_EQ(selectedFile(), "other.nes");
    w.bRun->click();
    ASSERT_TRUE(waitFor([] { return findGameWindow() && findGameWindow()->gameStarted(); }));
    findGameWindow()->close();
    ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));
    EXPECT_EQ(w.cfg.browser.recentFiles.size(), 1u);

    const auto recent = w.plays.recentlyPlayed();
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].lastPath, roms_ + "other.nes");
    EXPECT_EQ(recent[1].lastPath, roms_ + "spin.nes");
    EXPECT_GE(recent[1].playSeconds, 1);
    EXPECT_LE(recent[1].playSeconds, 2);
    EXPECT_GT(recent[1].lastPlayed, 0);

    // The File menu lists both; the recent view shows them newest first.
    QMenu* file = qobject_cast<QMenu*>(w.mmRecentGames->parent());
    ASSERT_NE(file, nullptr);
    emit file->aboutToShow();
    ASSERT_EQ(w.mmRecentGames->actions().size(), 2);
    EXPECT_TRUE(w.mmRecentGames->actions()[0]->text().startsWith(QStringLiteral("other.nes")));
    ASSERT_EQ(w.mmRecentFiles->actions().size(), 1);
    EXPECT_EQ(w.mmRecentFiles->actions()[0]->text(), QString::fromStdString(roms_ + "spin.nes"));
    w.cbView->setCurrentIndex(2);
    EXPECT_EQ(shownFiles(), (std::vector<std::string>{"other.nes", "spin.nes"}));

    // A recent game found by its content after the file was renamed: it runs from the new name.
    w.cbView->setCurrentIndex(0);
    w.close();
    window_.reset();
    fs::rename(roms_ + "spin.nes", roms_ + "renamed.nes");
    fs::remove(home_ + "Game.LST");
    TfmInterFace& again = open();
    again.show();
    ASSERT_TRUE(fillEnds());
    EXPECT_EQ(again.cfg.browser.recentFiles, (std::vector<std::string>{roms_ + "spin.nes"}));
    const auto kept = again.plays.recentlyPlayed();
    ASSERT_EQ(kept.size(), 2u);
    ASSERT_TRUE(again.runRecentGame(kept[1]));
    ASSERT_TRUE(waitFor([] { return findGameWindow() && findGameWindow()->gameStarted(); }));
    EXPECT_EQ(findGameWindow()->imageFile, roms_ + "renamed.nes");
    findGameWindow()->close();
    ASSERT_TRUE(waitFor([&] { return again.isVisible(); }));
    const auto after = again.plays.recentlyPlayed();
    EXPECT_EQ(after[0].lastPath, roms_ + "renamed.nes");
    EXPECT_EQ(after[0].key, kept[1].key);
    EXPECT_GE(after[0].playSeconds, kept[1].playSeconds);
}

TEST_F(LibraryTest, TheWindowKeepsItsPlaceAndSizeAndCannotShrinkBelowItsControls) {
    TfmInterFace& w = open();
    w.show();
    ASSERT_TRUE(fillEnds());
    // The smallest window still shows the buttons and the whole preview.
    w.resize(200, 150);
    QCoreApplication::processEvents();
    EXPECT_GE(w.centralWidget()->width(), 632);
    EXPECT_GE(w.centralWidget()->height(), 434);
    EXPECT_LE(w.bPreview->geometry().right(), w.centralWidget()->width());
    EXPECT_LE(w.pPreview->geometry().bottom(), w.centralWidget()->height());

    w.resize(900, 640);
    w.move(37, 21);
    ASSERT_TRUE(waitFor([&] { return w.size() == QSize(900, 640); }));
    const QPoint place = w.pos();
    reopen();
    TfmInterFace& again = *window_;
    EXPECT_EQ(again.size(), QSize(900, 640));
    EXPECT_EQ(again.pos(), place);
    again.show();
    ASSERT_TRUE(waitFor([&] { return again.centralWidget()->width() == 900; }));
    // The title column takes the width the others leave.
    int others = 0;
    for (int c = 0; c < 11; ++c)
        if (c != kTitleColumn) others += again.lvFile->header()->sectionSize(c);
    EXPECT_EQ(again.lvFile->header()->sectionSize(kTitleColumn),
              std::max(120, again.lvFile->viewport()->width() - others));
    Configuration back;
    again.close();
    window_.reset();
    ReadConfiguration(iniPath(), back, home_);
    EXPECT_EQ(back.browser.width, 900);
    EXPECT_EQ(back.browser.height, 640);
}

TEST_F(LibraryTest, TheScanShowsItsProgressAndCancelKeepsWhatItFoundButNoListCache) {
    constexpr int kImages = 300;
    fs::create_directories(roms_ + "sub");
    for (int i = 0; i < kImages; ++i)
        writeBytes(roms_ + (i % 2 ? "sub/" : "") + "g" + std::to_string(i) + ".nes", spinningCartridge(i));
    TfmInterFace& w = open();
    w.pauseFill();
    w.show();
    EXPECT_TRUE(w.bCancelScan->isVisible());
    // Every name comes in while the fill is held; the status bar counts against the total.
    ASSERT_TRUE(waitFor([&] { return w.rows->rowCount() == kImages; }));
    ASSERT_TRUE(waitFor([&] {
        return w.statusBar()->currentMessage().startsWith(
            QStringLiteral("ロムデータベースを更新しています... 0 / 300  "));
    })) << w.statusBar()->currentMessage().toStdString();
    // Filled while it goes on: the rows get their texts, the status its count and folder.
    w.holdFillAfter(25);
    ASSERT_TRUE(waitFor([&] { return w.FillCursor == 25; }));
    waitFor([] { return false; }, 30);
    EXPECT_EQ(w.FillCursor, 25);
    const QString progress = w.statusBar()->currentMessage();
    EXPECT_TRUE(progress.startsWith(QStringLiteral("ロムデータベースを更新しています... 25 / 300  ")))
        << progress.toStdString();
    EXPECT_TRUE(progress.contains(QString::fromStdString(roms_))) << progress.toStdString();
    // Escape in the list cancels: the rows stay, the filled ones with their texts.
    w.lvFile->setFocus();
    QTest::keyClick(w.lvFile, Qt::Key_Escape);
    EXPECT_FALSE(w.IsFilling);
    EXPECT_FALSE(w.bCancelScan->isVisible());
    EXPECT_EQ(w.rows->rowCount(), kImages);
    const int filled = w.FillCursor;
    EXPECT_EQ(filled, 25);
    int withTexts = 0;
    for (int r = 0; r < w.rows->rowCount(); ++r)
        withTexts += w.rows->row(r).key.crc != 0 ? 1 : 0;
    EXPECT_EQ(withTexts, filled);
    EXPECT_EQ(w.statusBar()->currentMessage(),
              QStringLiteral("ロムデータベースの更新を中止しました (%1 / 300 件)").arg(filled));
    // A list not filled whole is not kept for the next start, which scans again and finishes.
    reopen();
    EXPECT_FALSE(fs::exists(home_ + "Game.LST"));
    window_->show();
    ASSERT_TRUE(fillEnds());
    EXPECT_EQ(window_->FillCursor, kImages);
    EXPECT_EQ(window_->rows->rowCount(), kImages);
    EXPECT_EQ(window_->statusBar()->currentMessage(),
              QStringLiteral("ロムデータベースの更新が終わりました (300 件)"));
}

TEST_F(LibraryTest, ADatFileNamesTheImagesItKnowsByTheirCrcWithOrWithoutHeaderAndTheRestAreListed) {
    const auto headerless = spinningCartridge(11);
    const auto whole = spinningCartridge(12);
    writeBytes(roms_ + "first.nes", headerless);
    writeBytes(roms_ + "second.nes", whole);
    writeBytes(roms_ + "stranger.nes", spinningCartridge(13));
    char crcAfterHeader[16], crcWhole[16];
    std::snprintf(crcAfterHeader, sizeof crcAfterHeader, "%08x",
                  crc32Of(headerless.data() + 16, headerless.size() - 16));
    std::snprintf(crcWhole, sizeof crcWhole, "%08X", crc32Of(whole.data(), whole.size()));
    const std::string dat = home_ + "nes.dat";
    std::ofstream(dat) << "<?xml version=\"1.0\"?>\n<datafile><header><name>test</name></header>\n"
                       << "<game name=\"Spin One\"><description>Spin One (Japan)</description>"
                       << "<rom name=\"Spin One (Japan).nes\" size=\"16384\" crc=\"" << crcAfterHeader
                       << "\"/></game>\n"
                       << "<game name=\"Spin Two\"><description>Spin Two (USA)</description>"
                       << "<rom name=\"Spin Two (USA).nes\" size=\"40976\" crc=\"" << crcWhole
                       << "\"/></game>\n"
                       << "</datafile>\n";
    TfmInterFace& w = open();
    w.show();
    ASSERT_TRUE(fillEnds());
    w.openDatDialog = [&](QWidget*, const QString&) { return QString::fromStdString(dat); };
    w.miImportDat->trigger();
    ASSERT_EQ(messages_.size(), 1u);
    const QString report = messages_[0].second;
    EXPECT_EQ(messages_[0].first, QStringLiteral("DATファイルの取り込み"));
    EXPECT_TRUE(report.contains(
        QStringLiteral("イメージ 3 件のうち 2 件が一致しました (ヘッダを除いたCRCで一致: 1 件)")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("一致しなかったイメージ (1 件):\n  stranger.nes")))
        << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("first.nes")));
    // The database in the program folder has the titles, and the list shows them after its fill.
    ASSERT_TRUE(fs::exists(home_ + "Game.DB"));
    ASSERT_TRUE(fillEnds());
    std::map<std::string, std::string> titles;
    for (int r = 0; r < w.rows->rowCount(); ++r)
        titles[w.rows->row(r).shown[0].toStdString()] = w.rows->row(r).shown[2].toStdString();
    EXPECT_EQ(titles["first.nes"], "Spin One (Japan)");
    EXPECT_EQ(titles["second.nes"], "Spin Two (USA)");
    EXPECT_EQ(titles["stranger.nes"], ""); // no record of its own, not one titled with its file name
    EXPECT_TRUE(report.contains(QStringLiteral("ロムデータベース: 追加 2 件、タイトルの変更 0 件。")))
        << report.toStdString();
    // A DAT that cannot be read changes nothing and says why.
    std::ofstream(dat) << "<datafile><game";
    w.miImportDat->trigger();
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].first, QStringLiteral("エラー"));
    EXPECT_TRUE(messages_[1].second.startsWith(QString::fromStdString(dat)))
        << messages_[1].second.toStdString();
}

// The preview of a row inside an archive runs the image inside it: the plain file's image (its
// CRC after the header) under the entry's own name, and frames come.
TEST_F(LibraryTest, ThePreviewOfAnArchivedGameRunsTheImageInsideIt) {
    std::ofstream(iniPath()) << "[Emulation Setting]\nPreview=1\nNes Sound Enable=0\n[Direction]\nRomDir="
                             << roms_ << "\n";
    const std::vector<uint8_t> game = spinningCartridge(3);
    writeBytes(roms_ + "plain.nes", game);
    ASSERT_TRUE(test::writeTestArchive(roms_ + "packed.zip", test::ArchiveKind::zip,
                                       {{"readme.txt", {'h', 'i'}}, {"inner/packed.nes", game}}));
    TfmInterFace& w = open();
    w.show();
    ASSERT_TRUE(fillEnds());
    ASSERT_EQ(w.rows->rowCount(), 2);
    uint32_t seen[2] = {};
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        select(r);
        const int entry = w.rows->entryAt(r);
        ASSERT_TRUE(waitFor([&] { return w.PreviewRunning && w.PreviewIndex == entry; }));
        const uint32_t frames = display.framesPresented.load();
        ASSERT_TRUE(waitFor([&] { return display.framesPresented.load() > frames + 3; }));
        w.StopPreview();
        seen[r] = rom.crc;
        const std::string& name = w.RomListTable[static_cast<size_t>(entry)].FileName;
        EXPECT_EQ(rom.path, name);
        EXPECT_EQ(romBaseNameOf(name), name.find("packed.zip#") != std::string::npos ? "packed" : "plain");
    }
    EXPECT_EQ(seen[0], crc32Of(game.data() + 16, game.size() - 16));
    EXPECT_EQ(seen[1], seen[0]);
}

TEST_F(LibraryTest, ArchivesThatCannotBeListedAreNamedWhenTheFillEnds) {
    writeBytes(roms_ + "game.nes", spinningCartridge(1));
    std::ofstream(roms_ + "broken.zip") << "PK\x03\x04 this is no archive at all";
    TfmInterFace& w = open();
    w.show();
    ASSERT_TRUE(fillEnds());
    EXPECT_EQ(w.rows->rowCount(), 1);
    ASSERT_EQ(w.refusedArchives().size(), 1u);
    EXPECT_EQ(w.refusedArchives()[0].rfind(roms_ + "broken.zip: ", 0), 0u) << w.refusedArchives()[0];
    const QString status = w.statusBar()->currentMessage();
    EXPECT_TRUE(status.startsWith(QStringLiteral(
        "ロムデータベースの更新が終わりました (1 件)  読めないアーカイブ: 1 個 (broken.zip: ")))
        << status.toStdString();
    EXPECT_TRUE(w.statusBar()->toolTip().startsWith(QStringLiteral("broken.zip: ")));
    // Gone from the folder, gone from the status bar at the next scan.
    fs::remove(roms_ + "broken.zip");
    w.bRefresh->click();
    ASSERT_TRUE(fillEnds());
    EXPECT_TRUE(w.refusedArchives().empty());
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("ロムデータベースの更新が終わりました (1 件)"));
}

TEST_F(LibraryTest, TheScanThreadsFileNameOrderIsTheListsOwnSort) {
    // Names whose order depends on the collation: case, digits, width, kana and kanji.
    for (const char* name : {"b.nes", "A.nes", "a.nes", "B.nes", "10.nes", "9.nes", "\xef\xbc\xa2.nes",
                             "\xe3\x81\x82.nes", "\xe3\x82\xa2.nes", "\xe6\xbc\xa2.nes", "_x.nes", "a b.nes"})
        writeBytes(roms_ + name, spinningCartridge(1));
    TfmInterFace& w = open();
    w.show();
    ASSERT_TRUE(fillEnds());
    ASSERT_EQ(w.rows->rowCount(), 12);
    const std::vector<std::string> fromThread = shownFiles();
    w.rows->sortRows(0, false);
    EXPECT_EQ(shownFiles(), fromThread);
}

TEST_F(LibraryTest, ADamagedPlayRecordIsSaidOnceAndKeptAside) {
    std::ofstream(home_ + "kaplor_play.db") << std::string(4096, 'z');
    TfmInterFace& w = open();
    EXPECT_FALSE(w.playStoreProblem.isEmpty());
    w.show();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].first, QStringLiteral("エラー"));
    EXPECT_TRUE(messages_[0].second.contains(QStringLiteral("壊れていた")))
        << messages_[0].second.toStdString();
    EXPECT_TRUE(messages_[0].second.contains(QString::fromStdString(w.plays.setAsidePath())));
    EXPECT_TRUE(fs::exists(w.plays.setAsidePath()));
    w.hide();
    w.show();
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(w.plays.isOpen());
}

} // namespace
} // namespace kaplor
