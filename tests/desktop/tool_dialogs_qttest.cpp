// The tool dialogs offscreen: the cheat editor's values in and out, barcode validation, and the
// ROM information dialog's nineteen lines.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/rom_image.h"
#include "desktop/barcode_dialog.h"
#include "desktop/cheat_editor.h"
#include "desktop/qt_app.h"
#include "desktop/rom_info_dialog.h"
#include "tools/barcode_signal.h"
#include "support/test_image.h"
#include "tools/cheat.h"
#include "tools/game_codes.h"

namespace kaplor {
namespace {

std::vector<std::pair<QString, QString>> rows(QTreeWidget* list) {
    std::vector<std::pair<QString, QString>> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.emplace_back(list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1));
    return out;
}

void select(QTreeWidget* list, int row) {
    list->setCurrentItem(list->topLevelItem(row));
    list->topLevelItem(row)->setSelected(true);
}

// A work RAM of our own under the cheat code.
class CheatEditor : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        saved_ = mem;
        ram_.assign(0x8000, 0);
        mem.cpu = ram_.data();
        mem.cpuSize = static_cast<uint32_t>(ram_.size());
        InitCheats();
    }
    void TearDown() override {
        InitCheats();
        mem = saved_;
    }
    MemoryBlocks saved_;
    std::vector<uint8_t> ram_;
};

TEST_F(CheatEditor, SearchesAndShowsResultsInHex) {
    TfmCheat dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("チートエディタ"));
    EXPECT_EQ(dialog.rgSearchMethod->checkedId(), 0);
    EXPECT_EQ(dialog.edValue->maxLength(), 2);
    EXPECT_EQ(dialog.edLAddr->maxLength(), 4);
    EXPECT_EQ(dialog.edLValue->maxLength(), 2);
    EXPECT_EQ(dialog.lvResults->headerItem()->text(0), QStringLiteral("アドレス"));

    ram_[0x3A] = 5;
    ram_[0x7FF] = 0x1F;
    dialog.bResetClick();
    dialog.bShowResultsClick();
    EXPECT_TRUE(rows(dialog.lvResults).empty()) << "results shown right after a reset";

    ram_[0x3A] = 6;
    dialog.bSearchClick();  // 増加
    EXPECT_EQ(rows(dialog.lvResults), (std::vector<std::pair<QString, QString>>{{"003A", "06"}}));

    dialog.rgSearchMethod->button(kSearchValue)->setChecked(true);
    dialog.edValue->setText(QStringLiteral("1f"));
    dialog.bResetClick();
    dialog.bSearchClick();
    EXPECT_EQ(rows(dialog.lvResults), (std::vector<std::pair<QString, QString>>{{"07FF", "1F"}}));
    // A value without a hexadecimal digit searches nothing.
    dialog.edValue->setText(QStringLiteral("zz"));
    dialog.bSearchClick();
    EXPECT_EQ(rows(dialog.lvResults).size(), 1u);

    // A double click hands the address to the lock edit.
    select(dialog.lvResults, 0);
    dialog.lvResultsDblClick();
    EXPECT_EQ(dialog.edLAddr->text(), QStringLiteral("07FF"));

    // The search state outlives the dialog.
    TfmCheat again;
    again.bShowResultsClick();
    EXPECT_EQ(rows(again.lvResults), (std::vector<std::pair<QString, QString>>{{"07FF", "1F"}}));
}

TEST_F(CheatEditor, ReopenedWhileTheGameRunsItKeepsItsMethodValueAndResults) {
    CheatEditorChoices kept;
    ram_[0x120] = 0x42;
    {
        TfmCheat first(nullptr, &kept);
        EXPECT_EQ(first.rgSearchMethod->checkedId(), kSearchIncrease);
        EXPECT_TRUE(rows(first.lvResults).empty());
        first.rgSearchMethod->button(kSearchValue)->setChecked(true);
        first.edValue->setText(QStringLiteral("42"));
        first.bResetClick();
        first.bSearchClick();
        ASSERT_EQ(rows(first.lvResults), (std::vector<std::pair<QString, QString>>{{"0120", "42"}}));
    }
    EXPECT_EQ(kept.method, kSearchValue);
    EXPECT_EQ(kept.value, QStringLiteral("42"));
    // Opened again: as it was left, the result showing its value of now.
    ram_[0x120] = 0x43;
    TfmCheat again(nullptr, &kept);
    EXPECT_EQ(again.rgSearchMethod->checkedId(), kSearchValue);
    EXPECT_EQ(again.edValue->text(), QStringLiteral("42"));
    EXPECT_EQ(rows(again.lvResults), (std::vector<std::pair<QString, QString>>{{"0120", "43"}}));
    // A new game starts with fresh choices (the game window drops them) and a reset search.
    InitCheats();
    CheatEditorChoices fresh;
    TfmCheat next(nullptr, &fresh);
    EXPECT_EQ(next.rgSearchMethod->checkedId(), kSearchIncrease);
    EXPECT_TRUE(rows(next.lvResults).empty());
}

TEST_F(CheatEditor, AddsAndRemovesLocks) {
    TfmCheat dialog;
    dialog.edLAddr->setText(QStringLiteral("07E"));
    dialog.edLValue->setText(QStringLiteral("9"));
    dialog.bAddClick();
    EXPECT_EQ(rows(dialog.lvLockList), (std::vector<std::pair<QString, QString>>{{"007E", "09"}}));
    EXPECT_EQ(dialog.edLAddr->text(), QStringLiteral("07E")) << "the edits keep their text";

    for (const char* a : {"100", "6000"}) {
        dialog.edLAddr->setText(QString::fromLatin1(a));
        dialog.bAddClick();
    }
    dialog.edLValue->clear();
    dialog.edLAddr->setText(QStringLiteral("200"));
    dialog.bAddClick();  // empty value: nothing
    EXPECT_EQ(cheats.LockCount, 3);

    select(dialog.lvLockList, 1);
    dialog.bDeletClick();
    EXPECT_EQ(rows(dialog.lvLockList), (std::vector<std::pair<QString, QString>>{{"007E", "09"}, {"6000", "09"}}));
    select(dialog.lvLockList, 1);
    dialog.lvLockListDblClick();
    EXPECT_EQ(dialog.edLAddr->text(), QStringLiteral("6000"));

    // A new dialog starts from the locks there are.
    TfmCheat again;
    EXPECT_EQ(rows(again.lvLockList).size(), 2u);
}

// The code box on a cartridge of our own: ROM codes patch its PRG bytes, RAM codes wait for the
// end of the picture.
TEST(CheatEditorCodes, TypedCodesAreDecodedListedAndRemovedAndABadOneIsRefusedInJapanese) {
    test::qtApp();
    ASSERT_TRUE(test::loadTestImage(test::ImageSpec{}, "cheat codes.nes"));
    GameCodeSet codes;
    TfmCheat dialog(nullptr, nullptr, &codes);
    auto table = [&] {
        std::vector<std::vector<QString>> out;
        for (int i = 0; i < dialog.lvCodes->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = dialog.lvCodes->topLevelItem(i);
            out.push_back({item->text(0), item->text(1), item->text(2), item->text(3)});
        }
        return out;
    };
    const std::string sixLetters = encodeGameGenie({0xC001, 0x5A, -1});
    const std::string eightLetters = encodeGameGenie({0xD000, 0x6B, 0x22});
    // One code, then several joined by '+', in either case and with blanks.
    dialog.edCode->setText(QString::fromStdString(sixLetters));
    dialog.bCodeAddClick();
    dialog.edCode->setText(QString::fromStdString(" 0075:09 + " + eightLetters + "+6f00?0b:a0"));
    dialog.bCodeAddClick();
    const std::vector<std::vector<QString>> listed = {
        {QString::fromStdString(sixLetters), "C001", "5A", "－"},
        {"0075:09", "0075", "09", "－"},
        {QString::fromStdString(eightLetters), "D000", "6B", "22"},
        {"6F00?0B:A0", "6F00", "A0", "0B"},
    };
    EXPECT_EQ(table(), listed);
    EXPECT_TRUE(dialog.edCode->text().isEmpty());
    EXPECT_TRUE(dialog.lbCodeMessage->text().isEmpty());
    ASSERT_EQ(codes.codes().size(), 4u);
    EXPECT_EQ(codes.patchedBytes(), 1u) << "the 8-letter code's compare matches no byte of the pattern";
    EXPECT_EQ(mem.prgRom[0x4001], 0x5A);

    // Refused: nothing added, the text stays to be mended, the reason names the bad part.
    const auto notACode = [](const char* part) {
        return QStringLiteral("「%1」はゲームジーニーのコードでも AAAA:VV・AAAA?CC:VV の形でもありません。").arg(part);
    };
    const struct {
        const char* typed;
        QString message;
    } refused[] = {
        {"SXIOP", notACode("SXIOP")},
        {"0075:09+ZZZZ", notACode("ZZZZ")},
        {"12345:01", notACode("12345:01")},
        {"0075:09++0076:01", QStringLiteral("空のコードがあります。コードは＋でつなぎます。")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.typed);
        dialog.edCode->setText(QString::fromUtf8(c.typed));
        dialog.bCodeAddClick();
        EXPECT_EQ(codes.codes().size(), 4u);
        EXPECT_EQ(dialog.edCode->text(), QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.lbCodeMessage->text(), c.message);
    }
    // A code already there is not added twice.
    dialog.edCode->setText(QStringLiteral("0075:09"));
    dialog.bCodeAddClick();
    EXPECT_EQ(codes.codes().size(), 4u);

    // Removing the ROM code puts its byte back; the others stay, in order.
    select(dialog.lvCodes, 0);
    dialog.bCodeDeleteClick();
    EXPECT_EQ(table(), std::vector<std::vector<QString>>(listed.begin() + 1, listed.end()));
    EXPECT_EQ(codes.patchedBytes(), 0u);
    EXPECT_EQ(mem.prgRom[0x4001], test::prgPattern(0x4001));
    // A new editor lists the codes there are.
    TfmCheat again(nullptr, nullptr, &codes);
    EXPECT_EQ(again.lvCodes->topLevelItemCount(), 3);
    codes.clear();
    test::unloadTestImage();
}

class BarcodeDialog : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        BarcodeLength = 0;
    }
    static void type(TfmBar& d, const char* digits, int item) {
        d.meBar->setText(QString::fromLatin1(digits));
        d.rgDigits->button(item)->setChecked(true);
    }
};

TEST_F(BarcodeDialog, WrongLengthShowsTheErrorAndKeepsTheDialogOpen) {
    const struct {
        const char* digits;
        int item;
        const char* message;
    } cases[] = {{"123456", 0, "７桁で入力してください。"},
                 {"12345678", 0, "７桁で入力してください。"},
                 {"1234567", 1, "１１桁で入力してください。"},
                 {"", 1, "１１桁で入力してください。"}};
    for (const auto& c : cases) {
        TfmBar d;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("バーコード入力"));
        std::vector<QString> shown;
        d.errorBox = [&](QWidget*, const QString& text) { shown.push_back(text); };
        type(d, c.digits, c.item);
        d.bOKClick();
        ASSERT_EQ(shown.size(), 1u) << c.digits;
        EXPECT_EQ(shown[0], QString::fromUtf8(c.message));
        EXPECT_EQ(d.result(), 0) << "dialog closed";
        EXPECT_EQ(BarcodeLength, 0) << "signal written";
    }
}

TEST_F(BarcodeDialog, ValidCodeReachesTheBoardAndTheEntryStays) {
    {
        TfmBar d;
        d.errorBox = [](QWidget*, const QString& text) { ADD_FAILURE() << text.toStdString(); };
        type(d, "03600029145", 1);
        d.bOKClick();
        EXPECT_EQ(d.result(), 1);
        EXPECT_EQ(BarcodeLength, 135 * kBarcodeModuleSamples);
    }
    // The next dialog opens with the last entry and the 11-digit choice.
    TfmBar next;
    EXPECT_EQ(next.meBar->text(), QStringLiteral("03600029145"));
    EXPECT_EQ(next.rgDigits->checkedId(), 1);

    type(next, "1234567", 0);
    next.bOKClick();
    EXPECT_EQ(BarcodeLength, 107 * kBarcodeModuleSamples);

    // Cancel leaves the signal there is.
    TfmBar third;
    QTimer::singleShot(0, &third, [&] { third.bCancel->click(); });
    EXPECT_EQ(third.exec(), 2);
    EXPECT_EQ(BarcodeLength, 107 * kBarcodeModuleSamples);
}

TEST_F(BarcodeDialog, TheEditTakesAtMostElevenDigits) {
    TfmBar d;
    d.meBar->setText(QStringLiteral("123456789012345"));
    EXPECT_EQ(d.meBar->text(), QStringLiteral("12345678901"));
}

std::vector<QString> infoLines(TfmInfo& d) {
    std::vector<QString> out;
    for (QLabel* l : {d.lFilename, d.lEngName, d.lChiName, d.lJpnChiName, d.lJpnName, d.lComName, d.lVersion, d.lType,
                      d.lYear, d.lPrice, d.lAppend, d.lRomType, d.lmapper, d.lmirror, d.lPRGnum, d.lCHRnum, d.lissave,
                      d.ltrainer, d.lisfour})
        out.push_back(l->text());
    return out;
}

TEST(RomInfoDialog, ShowsTheNineteenLinesOfADatabaseEntry) {
    test::qtApp();
    ROMDATABASE e;
    e.FileName = "/roms/game.nes";
    e.EngName = "Quest";
    e.JpnName = "\x83\x4e\x83\x47\x83\x58\x83\x67";  // "クエスト" in Shift-JIS
    e.ComName = 66;
    e.Version = 1;
    e.Type = 8;
    e.Year = "1987";
    e.Price = "5800";
    e.Append = "note";
    e.RomType = 1;
    e.Mapper = 4;
    e.Mirror = 2;
    e.PRGnum = 8;
    e.CHRnum = 16;
    e.IsSave = 1;
    TfmInfo d;
    d.entry = e;
    d.FormShow();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("ROMの情報"));
    const std::vector<QString> expected = {"/roms/game.nes", "Quest", "", "", QStringLiteral("クエスト"), "NINTENDO",
                                           "JAPAN", "RPG (ROLE PLAYING GAMES)", "1987", "5800", "note", "1", "4", "2",
                                           "8", "16", "1", "0", "0"};
    EXPECT_EQ(infoLines(d), expected);

    // Company names kept as Big5 bytes (with the kana of its ETEN extension) read as such.
    for (const auto& [code, name] : {std::pair{82, "フェイス"}, std::pair{86, "HOT‧B"}}) {
        d.entry.ComName = code;
        d.FormShow();
        EXPECT_EQ(d.lComName->text(), QString::fromUtf8(name)) << code;
    }
}

TEST(RomInfoDialog, ALongPathLosesItsMiddleAndTheHintHasItWhole) {
    test::qtApp();
    TfmInfo d;
    const std::string path = "/home/someone/games/famicom/collections/1986/" + std::string(60, 'x') + "/Long Game Name.nes";
    d.entry.FileName = path;
    d.FormShow();
    const QString shown = d.lFilename->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/ho"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Long Game Name.nes"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_LE(d.lFilename->fontMetrics().horizontalAdvance(shown), d.lFilename->width());
    EXPECT_EQ(d.lFilename->toolTip(), QString::fromStdString(path));
    // A short one is shown whole.
    d.entry.FileName = "/roms/a.nes";
    d.FormShow();
    EXPECT_EQ(d.lFilename->text(), QStringLiteral("/roms/a.nes"));
}

TEST(RomInfoDialog, AnImageWithoutAnEntryShowsUnsetCodes) {
    test::qtApp();
    RomImage image;
    image.kind = kImageDisk;
    image.mapper = 20;
    image.prgCount = 2;  // sides
    image.mirroring = 1;
    image.hasTrainer = 0;
    image.ComName = 97;  // beyond the table
    TfmInfo d;
    d.entry = romInfoOfImage(image, "/roms/disk.fds");
    QTimer::singleShot(0, &d, [&] { d.Button1->click(); });
    EXPECT_EQ(d.exec(), 1);
    const QString unset = QStringLiteral("未設定");
    const std::vector<QString> expected = {"/roms/disk.fds", "", "", "", "", unset, unset, unset, "", "", "",
                                           "2",              "20", "1", "2", "0", "0", "0", "0"};
    EXPECT_EQ(infoLines(d), expected);
}

}  // namespace
}  // namespace kaplor
