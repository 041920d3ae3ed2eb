#include "desktop/folders_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/form_widgets.h"

namespace kaplor {

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A folder text as the program uses it: ends with '/' (an empty text stays empty).
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

QPushButton* makeButton(const QString& name, const QString& text) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

std::string joinRomDir(const std::vector<std::string>& folders) {
    std::string joined;
    for (size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) joined += '%';
        joined += folders[i];
    }
    return joined;
}

// Folder texts end with '/', so a prefix test is a test for "the same folder or one below it"
// ("/games/" is not a prefix of "/games2/"). Linux folder names are case-sensitive, so two
// names that differ only in case are two folders.
bool addRomFolder(std::vector<std::string>& folders, const std::string& folder) {
    if (folder.empty()) return false;
    for (const std::string& listed : folders)
        if (startsWith(folder, listed)) return false;
    for (size_t i = folders.size(); i-- > 0;)
        if (startsWith(folders[i], folder)) folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(i));
    folders.push_back(folder);
    return true;
}

TfmDir::TfmDir(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmDir"));
    setWindowTitle(QStringLiteral("フォルダの設定"));

    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setReadOnly(true);
    model_->setRootPath(QStringLiteral("/"));
    dtvDir_ = new QTreeView;
    dtvDir_->setObjectName(QStringLiteral("dtvDir"));
    dtvDir_->setModel(model_);
    for (int c = 1; c < model_->columnCount(); ++c)
        dtvDir_->hideColumn(c);
    dtvDir_->setHeaderHidden(true);
    dtvDir_->setMinimumSize(240, 340);
    // The model reads folders in the background and sorts them later; until the user picks a
    // folder, the chosen one is kept in view as rows arrive.
    const auto keepInView = [this] {
        if (!pendingScroll_) return;
        QTimer::singleShot(0, this, [this] {
            if (pendingScroll_)
                dtvDir_->scrollTo(dtvDir_->currentIndex(), QAbstractItemView::PositionAtCenter);
        });
    };
    connect(model_, &QFileSystemModel::rowsInserted, this, keepInView);
    connect(model_, &QFileSystemModel::layoutChanged, this, keepInView);
    connect(model_, &QFileSystemModel::directoryLoaded, this, keepInView);
    connect(dtvDir_, &QTreeView::pressed, this, [this] { pendingScroll_ = false; });

    lvROM_ = new QTreeWidget;
    lvROM_->setObjectName(QStringLiteral("lvROM"));
    lvROM_->setColumnCount(1);
    lvROM_->setHeaderLabels({QStringLiteral("ロムのフォルダ")});
    lvROM_->header()->setSectionsClickable(false);
    lvROM_->setRootIsDecorated(false);
    lvROM_->setSortingEnabled(false);
    lvROM_->setColumnWidth(0, 250);
    lvROM_->setMinimumWidth(260);

    QPushButton* add = makeButton(QStringLiteral("bAddROM"), QStringLiteral("追加 >>"));
    QPushButton* remove = makeButton(QStringLiteral("bRemoveROM"), QStringLiteral("<< 削除"));
    connect(add, &QPushButton::clicked, this, &TfmDir::bAddROMClick);
    connect(remove, &QPushButton::clicked, this, &TfmDir::bRemoveROMClick);

    auto* right = new QGridLayout;
    auto* romButtons = new QVBoxLayout;
    romButtons->addStretch();
    romButtons->addWidget(add);
    romButtons->addWidget(remove);
    romButtons->addStretch();
    right->addLayout(romButtons, 0, 0);
    right->addWidget(lvROM_, 0, 1);

    const struct {
        const char* edit;
        const char* button;
        QString caption;
        QLineEdit** field;
        void (TfmDir::*click)();
    } singles[] = {
        {"eSave", "bSave", QStringLiteral("セーブファイルのフォルダ"), &eSave_, &TfmDir::bSaveClick},
        {"eRTS", "bRTS", QStringLiteral("リアルタイムセーブファイルのフォルダ"), &eRTS_, &TfmDir::bRTSClick},
        {"eCHT", "bCHT", QStringLiteral("チートセーブファイルのフォルダ"), &eCHT_, &TfmDir::bCHTClick},
        {"ePIC", "bPIC", QStringLiteral("スクリーンショットファイルのフォルダ"), &ePIC_, &TfmDir::bPICClick},
    };
    int row = 1;
    for (const auto& s : singles) {
        QPushButton* update = makeButton(QString::fromLatin1(s.button), QStringLiteral("更新 >>"));
        connect(update, &QPushButton::clicked, this, s.click);
        auto* edit = new QLineEdit;
        edit->setObjectName(QString::fromLatin1(s.edit));
        *s.field = edit;
        right->addWidget(new QLabel(s.caption), row, 1);
        right->addWidget(update, row + 1, 0);
        right->addWidget(edit, row + 1, 1);
        row += 2;
    }

    askCreateFolder = [this](const QString& folder) {
        return QMessageBox::question(this, QStringLiteral("確認"),
                                     QStringLiteral("フォルダ %1 がありません。作成しますか？").arg(folder)) ==
               QMessageBox::Yes;
    };
    tellFolderProblem = [this](const QString& text) { QMessageBox::warning(this, QStringLiteral("エラー"), text); };

    auto* body = new QHBoxLayout;
    body->addWidget(dtvDir_);
    body->addLayout(right);
    finishDialog(this, body, QStringLiteral("bOK"), QStringLiteral("bCancel"));

    // Tree, then the ROM list with its buttons, then each folder's button and edit, then OK.
    setTabOrder(dtvDir_, add);
    setTabOrder(add, remove);
    setTabOrder(remove, lvROM_);
    QWidget* last = lvROM_;
    for (const auto& s : singles) {
        QWidget* button = findChild<QPushButton*>(QString::fromLatin1(s.button));
        setTabOrder(last, button);
        setTabOrder(button, *s.field);
        last = *s.field;
    }
    setTabOrder(last, findChild<QPushButton*>(QStringLiteral("bOK")));
}

void TfmDir::copyIn(const Configuration& cfg, const std::string& programFolder) {
    RomDir = cfg.romDir;
    SaveDir = cfg.saveDir;
    RtsDir = cfg.rtsDir;
    CheatDir = cfg.cheatDir;
    PicDir = cfg.picDir;
    ProgramFolder = programFolder;
    FormShow();
}

void TfmDir::copyOut(Configuration& cfg) {
    FormClose();
    const auto orProgram = [this](const std::string& folder) {
        return folder.empty() ? ProgramFolder : folder;
    };
    cfg.romDir = RomDir;
    cfg.saveDir = orProgram(SaveDir);
    cfg.rtsDir = orProgram(RtsDir);
    cfg.cheatDir = orProgram(CheatDir);
    cfg.picDir = orProgram(PicDir);
}

void TfmDir::FormShow() {
    selectFolder(QString::fromStdString(ProgramFolder));
    setRomFolders(splitRomDir(RomDir));
    eSave_->setText(QString::fromStdString(SaveDir));
    eRTS_->setText(QString::fromStdString(RtsDir));
    eCHT_->setText(QString::fromStdString(CheatDir));
    ePIC_->setText(QString::fromStdString(PicDir));
}

void TfmDir::FormClose() {
    RomDir = joinRomDir(romFolders());
    // A folder typed by hand gets the '/' that file names are appended after.
    SaveDir = withSlash(eSave_->text().trimmed().toStdString());
    RtsDir = withSlash(eRTS_->text().trimmed().toStdString());
    CheatDir = withSlash(eCHT_->text().trimmed().toStdString());
    PicDir = withSlash(ePIC_->text().trimmed().toStdString());
}

QString TfmDir::selectedFolder() const {
    const QModelIndex index = dtvDir_->currentIndex();
    if (!index.isValid()) return QString();
    QString path = model_->filePath(index);
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

void TfmDir::selectFolder(const QString& folder) {
    QString path = QDir::cleanPath(folder);
    if (path.isEmpty()) return;
    const QModelIndex index = model_->index(path);
    if (!index.isValid()) return;
    dtvDir_->setCurrentIndex(index);
    for (QModelIndex up = index; up.isValid(); up = up.parent())
        dtvDir_->expand(up);
    dtvDir_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    pendingScroll_ = true;
}

std::vector<std::string> TfmDir::romFolders() const {
    std::vector<std::string> folders;
    for (int i = 0; i < lvROM_->topLevelItemCount(); ++i)
        folders.push_back(lvROM_->topLevelItem(i)->text(0).toStdString());
    return folders;
}

void TfmDir::setRomFolders(const std::vector<std::string>& folders) {
    lvROM_->clear();
    for (const std::string& f : folders)
        lvROM_->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(f)}));
}

void TfmDir::bAddROMClick() {
    std::vector<std::string> folders = romFolders();
    if (addRomFolder(folders, selectedFolder().toStdString())) setRomFolders(folders);
}

void TfmDir::bRemoveROMClick() {
    QTreeWidgetItem* item = lvROM_->currentItem();
    if (!item || !item->isSelected() || item->text(0).isEmpty()) return;
    delete item;
}

void TfmDir::takeTreeFolder(QLineEdit* edit) {
    const QString folder = selectedFolder();
    if (!folder.isEmpty()) edit->setText(folder);
}

void TfmDir::bSaveClick() {
    takeTreeFolder(eSave_);
}
void TfmDir::bRTSClick() {
    takeTreeFolder(eRTS_);
}
void TfmDir::bCHTClick() {
    takeTreeFolder(eCHT_);
}
void TfmDir::bPICClick() {
    takeTreeFolder(ePIC_);
}

void TfmDir::accept() {
    // Every folder must exist before OK counts: a missing one is created when the user agrees,
    // else the dialog stays open on it.
    std::vector<std::string> folders = romFolders();
    for (QLineEdit* edit : {eSave_, eRTS_, eCHT_, ePIC_}) {
        const std::string typed = edit->text().trimmed().toStdString();
        if (!typed.empty()) folders.push_back(withSlash(typed));
    }
    for (const std::string& folder : folders) {
        const QString name = QString::fromStdString(folder);
        if (QFileInfo(name).isDir()) continue;
        if (!askCreateFolder || !askCreateFolder(name)) return;
        if (!QDir().mkpath(name)) {
            if (tellFolderProblem) tellFolderProblem(QStringLiteral("フォルダ %1 を作成できませんでした。").arg(name));
            return;
        }
    }
    QDialog::accept();
}

bool showDirDialog(QWidget* parent, Configuration& cfg) {
    TfmDir dialog(parent);
    dialog.copyIn(cfg, programFolder());
    if (dialog.exec() != QDialog::Accepted) return false;
    dialog.copyOut(cfg);
    return true;
}

} // namespace kaplor
