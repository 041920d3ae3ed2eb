// The folder settings dialog: the ROM-folder add and remove rules, the four single folders, the
// program folder for an empty one, the folder tree on a temporary folder tree, OK versus Cancel.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include "desktop/dialog_driver.h"
#include "desktop/folders_dialog.h"

namespace kaplor {
namespace {

using Folders = std::vector<std::string>;

TEST(RomFolderRules, AddingReplacesFoldersBelowAndRefusesCoveredOnes) {
    struct Case {
        Folders listed;
        std::string added;
        bool accepted;
        Folders after;
    } cases[] = {
        // A parent replaces its listed sub-folders, wherever they are in the list.
        {{"/games/nes/", "/music/", "/games/fds/x/"}, "/games/", true, {"/music/", "/games/"}},
        // The same folder, or one below a listed one, is refused.
        {{"/games/"}, "/games/nes/", false, {"/games/"}},
        {{"/games/"}, "/games/", false, {"/games/"}},
        // Neighbours that only share the start of their name are different folders.
        {{"/games/"}, "/games2/", true, {"/games/", "/games2/"}},
        {{"/games2/"}, "/games/", true, {"/games2/", "/games/"}},
        // A listed folder's name inside another path does not cover it.
        {{"/games/"}, "/data/games/", true, {"/games/", "/data/games/"}},
        // Names that differ in case are different folders here.
        {{"/Games/"}, "/games/", true, {"/Games/", "/games/"}},
        {{}, "/roms/", true, {"/roms/"}},
        {{"/roms/"}, "", false, {"/roms/"}},
    };
    for (const Case& c : cases) {
        Folders folders = c.listed;
        EXPECT_EQ(addRomFolder(folders, c.added), c.accepted) << c.added;
        EXPECT_EQ(folders, c.after) << c.added;
    }
}

TEST(RomFolderRules, RomDirSplitsAtPercentAndJoinsBack) {
    EXPECT_EQ(splitRomDir(""), Folders{});
    EXPECT_EQ(splitRomDir("/a/"), Folders{"/a/"});
    EXPECT_EQ(splitRomDir("/a/%/b c/"), (Folders{"/a/", "/b c/"}));
    EXPECT_EQ(splitRomDir("/a/%%/b/%"), (Folders{"/a/", "/b/"}));
    EXPECT_EQ(joinRomDir({}), "");
    EXPECT_EQ(joinRomDir({"/a/", "/b c/"}), "/a/%/b c/");
}

// A folder tree: GAMES/NES, GAMES/FDS, OTHER, and a file beside them.
class DirFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::qtApp();
        ASSERT_TRUE(tmp_.isValid());
        root_ = QDir(tmp_.path()).canonicalPath() + "/";
        for (const char* d : {"GAMES/NES", "GAMES/FDS", "OTHER"})
            ASSERT_TRUE(QDir(root_).mkpath(d));
        QFile file(root_ + "game.nes");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::string path(const char* sub) const { return (root_ + sub).toStdString(); }
    static void click(TfmDir& d, const char* name) { d.findChild<QPushButton*>(name)->click(); }
    static QLineEdit* edit(TfmDir& d, const char* name) { return d.findChild<QLineEdit*>(name); }

    QTemporaryDir tmp_;
    QString root_;
};

TEST_F(DirFormTest, AddingAParentReplacesItsSubFoldersAndACoveredFolderIsRefused) {
    TfmDir d;
    Configuration cfg;
    cfg.romDir = path("GAMES/NES/") + "%" + path("OTHER/");
    d.copyIn(cfg, root_.toStdString());
    EXPECT_EQ(d.romFolders(), (Folders{path("GAMES/NES/"), path("OTHER/")}));
    // The tree starts at the program folder.
    EXPECT_EQ(d.selectedFolder(), root_);

    d.selectFolder(root_ + "GAMES");
    EXPECT_EQ(d.selectedFolder(), root_ + "GAMES/");
    click(d, "bAddROM");
    EXPECT_EQ(d.romFolders(), (Folders{path("OTHER/"), path("GAMES/")}));

    d.selectFolder(root_ + "GAMES/FDS");
    click(d, "bAddROM");
    EXPECT_EQ(d.romFolders(), (Folders{path("OTHER/"), path("GAMES/")}));

    Configuration out;
    d.copyOut(out);
    EXPECT_EQ(out.romDir, path("OTHER/") + "%" + path("GAMES/"));
}

TEST_F(DirFormTest, RemovingEveryRomFolderLeavesAnEmptyRomDir) {
    TfmDir d;
    Configuration cfg;
    cfg.romDir = path("GAMES/") + "%" + path("OTHER/");
    d.copyIn(cfg, root_.toStdString());
    auto* list = d.findChild<QTreeWidget*>("lvROM");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Nothing selected: nothing removed.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    click(d, "bRemoveROM");
    EXPECT_EQ(list->topLevelItemCount(), 2);

    list->setCurrentItem(list->topLevelItem(1));
    click(d, "bRemoveROM");
    EXPECT_EQ(d.romFolders(), Folders{path("GAMES/")});
    list->setCurrentItem(list->topLevelItem(0));
    click(d, "bRemoveROM");
    EXPECT_TRUE(d.romFolders().empty());
    Configuration out;
    d.copyOut(out);
    EXPECT_EQ(out.romDir, "");
}

TEST_F(DirFormTest, SingleFoldersComeFromTheTreeAndAnEmptyOneIsTheProgramFolder) {
    TfmDir d;
    Configuration cfg;
    cfg.saveDir = "/save/";
    cfg.rtsDir = "/rts/";
    cfg.cheatDir = "/cheat/";
    cfg.picDir = "/pic/";
    d.copyIn(cfg, root_.toStdString());
    EXPECT_EQ(edit(d, "eSave")->text(), "/save/");
    EXPECT_EQ(edit(d, "eRTS")->text(), "/rts/");
    EXPECT_EQ(edit(d, "eCHT")->text(), "/cheat/");
    EXPECT_EQ(edit(d, "ePIC")->text(), "/pic/");

    d.selectFolder(root_ + "OTHER");
    click(d, "bSave");
    d.selectFolder(root_ + "GAMES/NES");
    click(d, "bCHT");
    edit(d, "eRTS")->setText("");
    edit(d, "ePIC")->setText("/typed/by hand");
    Configuration out;
    d.copyOut(out);
    EXPECT_EQ(out.saveDir, path("OTHER/"));
    EXPECT_EQ(out.cheatDir, path("GAMES/NES/"));
    EXPECT_EQ(out.rtsDir, root_.toStdString());
    EXPECT_EQ(out.picDir, "/typed/by hand/");
}

TEST_F(DirFormTest, TheTreeListsFoldersOnly) {
    TfmDir d;
    d.copyIn(Configuration(), root_.toStdString());
    auto* tree = d.findChild<QTreeView*>("dtvDir");
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    ASSERT_NE(model, nullptr);
    const QModelIndex top = model->index(root_);
    ASSERT_TRUE(top.isValid());
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(top) == 2; }, 5000));
    QStringList names;
    for (int r = 0; r < model->rowCount(top); ++r)
        names << model->fileName(model->index(r, 0, top));
    names.sort();
    EXPECT_EQ(names, (QStringList{"GAMES", "OTHER"}));
}

TEST_F(DirFormTest, OkCopiesTheFoldersBackCancelKeepsThem) {
    Configuration before;
    before.romDir = path("GAMES/NES/");
    const std::string keep = path("OTHER/");
    before.saveDir = before.rtsDir = before.cheatDir = before.picDir = keep;
    const auto edit = [this](QDialog& dialog) {
        auto& d = static_cast<TfmDir&>(dialog);
        d.selectFolder(root_ + "GAMES");
        click(d, "bAddROM");
        click(d, "bPIC");
    };
    for (const char* end : {"bCancel", "escape"}) {
        Configuration cfg = before;
        test::whenModalShown([&](QDialog& dialog) {
            edit(dialog);
            if (std::string(end) == "escape")
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                test::clickButton(dialog, end);
        });
        EXPECT_FALSE(showDirDialog(nullptr, cfg)) << end;
        EXPECT_EQ(cfg.romDir, before.romDir) << end;
        EXPECT_EQ(cfg.picDir, keep) << end;
    }
    Configuration cfg = before;
    test::whenModalShown([&](QDialog& dialog) {
        edit(dialog);
        test::clickButton(dialog, "bOK");
    });
    EXPECT_TRUE(showDirDialog(nullptr, cfg));
    EXPECT_EQ(cfg.romDir, path("GAMES/"));
    EXPECT_EQ(cfg.picDir, path("GAMES/"));
    EXPECT_EQ(cfg.saveDir, keep);
}

TEST_F(DirFormTest, OkWithAMissingFolderOffersToCreateItOrStaysOpen) {
    const std::string missing = path("NEW/SAVES");
    // (answer to the question, the folder typed, whether OK closes, whether the folder exists after)
    const struct {
        bool create;
        std::string typed;
        bool accepted;
        bool exists;
    } cases[] = {
        {false, missing, false, false},           // No: the dialog stays open on it
        {true, missing, true, true},              // Yes: created, OK goes through
        {true, path("game.nes/sub"), false, false},  // cannot be made (a file in the way): said, stays open
    };
    for (const auto& c : cases) {
        QDir(root_ + "NEW").removeRecursively();
        TfmDir d;
        d.copyIn(Configuration(), root_.toStdString());
        std::vector<QString> asked, told;
        d.askCreateFolder = [&](const QString& folder) {
            asked.push_back(folder);
            return c.create;
        };
        d.tellFolderProblem = [&](const QString& text) { told.push_back(text); };
        edit(d, "eSave")->setText(QString::fromStdString(c.typed));
        edit(d, "ePIC")->setText(root_ + "OTHER");  // exists: not asked about
        d.show();
        click(d, "bOK");
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted) << c.typed;
        EXPECT_EQ(d.isVisible(), !c.accepted) << c.typed;
        ASSERT_EQ(asked.size(), 1u) << c.typed;
        EXPECT_EQ(asked[0], QString::fromStdString(c.typed) + QStringLiteral("/"));
        EXPECT_EQ(QFileInfo(QString::fromStdString(c.typed)).isDir(), c.exists) << c.typed;
        EXPECT_EQ(told.size(), c.create && !c.accepted ? 1u : 0u) << c.typed;
        if (!told.empty()) {
            EXPECT_TRUE(told[0].contains(QString::fromStdString(c.typed))) << c.typed;
        }
    }
    // Every folder there: nothing is asked.
    TfmDir d;
    d.copyIn(Configuration(), root_.toStdString());
    int asks = 0;
    d.askCreateFolder = [&](const QString&) { return ++asks, false; };
    edit(d, "eSave")->setText(root_ + "OTHER/");
    d.show();
    click(d, "bOK");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(asks, 0);
}

TEST_F(DirFormTest, FitsTheSmallestScreen) {
    TfmDir d;
    d.copyIn(Configuration(), root_.toStdString());
    d.show();
    EXPECT_LE(d.frameGeometry().width(), test::kScreenWidth);
    EXPECT_LE(d.frameGeometry().height(), test::kScreenHeight);
}

} // namespace
} // namespace kaplor
