#include "desktop/slot_window.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "desktop/dialog_util.h"
#include "persist/state_picture.h"
#include "runner/runner.h"

namespace kaplor {

namespace {

constexpr int kSlots = 10;
// Half the picture the state file keeps (256 x 224).
const QSize kPictureSize(128, 112);

QString fileText(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }

// The picture of a slot: the state's own, or a blank square with a dash when it has none.
QPixmap slotPicture(const QString& stateFile) {
    QPixmap picture;
    if (QFileInfo::exists(stateFile) && picture.load(stateFile + QStringLiteral(".png")))
        return picture.scaled(kPictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap blank(kPictureSize);
    blank.fill(QColor(0x40, 0x40, 0x40));
    QPainter painter(&blank);
    painter.setPen(QColor(0xA0, 0xA0, 0xA0));
    painter.drawText(blank.rect(), Qt::AlignCenter, QFileInfo::exists(stateFile) ? QStringLiteral("画像なし")
                                                                                  : QStringLiteral("－"));
    return blank;
}

}  // namespace

QString slotCaption(int slot, bool current, const QString& stateFile) {
    const QFileInfo info(stateFile);
    const QString time = info.exists() ? info.lastModified().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                                       : QStringLiteral("（空き）");
    return (current ? QStringLiteral("▶ スロット %1\n%2") : QStringLiteral("スロット %1\n%2")).arg(slot).arg(time);
}

TfmSlots::TfmSlots(Runner& runner, QWidget* parent) : QDialog(parent), runner_(runner) {
    setObjectName(QStringLiteral("fmSlots"));
    setWindowTitle(QStringLiteral("ステートスロット"));

    lvSlots = new QListWidget;
    lvSlots->setObjectName(QStringLiteral("lvSlots"));
    lvSlots->setViewMode(QListView::IconMode);
    lvSlots->setIconSize(kPictureSize);
    lvSlots->setMovement(QListView::Static);
    lvSlots->setResizeMode(QListView::Adjust);
    lvSlots->setWrapping(true);
    lvSlots->setSelectionMode(QAbstractItemView::SingleSelection);
    const QSize cell(kPictureSize.width() + 24, kPictureSize.height() + 48);
    lvSlots->setGridSize(cell);
    // Two rows of five with room to spare, so that no slot is hidden behind a scroll bar.
    lvSlots->setMinimumSize(5 * cell.width() + 2 * lvSlots->frameWidth() + lvSlots->verticalScrollBar()->sizeHint().width() + 8,
                            2 * cell.height() + 2 * lvSlots->frameWidth() + 8);
    bSave = new QPushButton(QStringLiteral("セーブ"));
    bLoad = new QPushButton(QStringLiteral("ロード"));
    bUndo = new QPushButton(QStringLiteral("ロードの取り消し"));
    bUndo->setToolTip(QStringLiteral("最後のロードの前の状態に戻します（一度だけ）"));
    bClose = new QPushButton(QStringLiteral("閉じる"));
    lbStatus = new QLabel;
    lbStatus->setObjectName(QStringLiteral("lbStatus"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bSave);
    buttons->addWidget(bLoad);
    buttons->addWidget(bUndo);
    buttons->addStretch();
    buttons->addWidget(bClose);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(6, 6, 6, 6);
    v->addWidget(lvSlots, 1);
    v->addWidget(lbStatus);
    v->addLayout(buttons);

    connect(bSave, &QPushButton::clicked, this, [this] { bSaveClick(); });
    connect(bLoad, &QPushButton::clicked, this, [this] { bLoadClick(); });
    connect(bUndo, &QPushButton::clicked, this, [this] { bUndoClick(); });
    connect(bClose, &QPushButton::clicked, this, &QDialog::reject);
    // A double click on a slot that has a state loads it.
    connect(lvSlots, &QListWidget::itemDoubleClicked, this, [this] {
        if (QFileInfo::exists(fileText(runner_.emulator().saveStateFileName(chosenSlot())))) bLoadClick();
    });
    connect(lvSlots, &QListWidget::currentRowChanged, this, [this](int row) {
        bLoad->setEnabled(row >= 0 && QFileInfo::exists(fileText(runner_.emulator().saveStateFileName(row))));
        bSave->setEnabled(row >= 0);
    });
    for (QPushButton* b : {bSave, bLoad, bUndo, bClose}) b->setAutoDefault(false);

    refill();
    lvSlots->setCurrentRow(runner_.emulator().saveSlot);
    centreOnDesktop(this);
}

int TfmSlots::chosenSlot() const { return lvSlots->currentRow(); }

void TfmSlots::refill() {
    const int chosen = lvSlots->currentRow();
    const int current = runner_.emulator().saveSlot;
    lvSlots->clear();
    for (int slot = 0; slot < kSlots; ++slot) {
        const QString file = fileText(runner_.emulator().saveStateFileName(slot));
        auto* item = new QListWidgetItem(QIcon(slotPicture(file)), slotCaption(slot, slot == current, file), lvSlots);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        item->setToolTip(file);
        if (slot == current) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            item->setBackground(QColor(0xFF, 0xE8, 0xA0));
        }
    }
    if (chosen >= 0) lvSlots->setCurrentRow(chosen);
    bUndo->setEnabled(runner_.canUndoLoad());
}

void TfmSlots::bSaveClick() {
    const int slot = chosenSlot();
    if (slot < 0) return;
    runner_.emulator().saveSlot = slot;
    lbStatus->setText(runner_.saveState(slot) ? QStringLiteral("スロット %1 にセーブしました").arg(slot)
                                              : QStringLiteral("スロット %1 にセーブできませんでした").arg(slot));
    refill();
}

void TfmSlots::bLoadClick() {
    const int slot = chosenSlot();
    if (slot < 0) return;
    runner_.emulator().saveSlot = slot;
    if (runner_.loadState(slot)) {
        accept();
        return;
    }
    lbStatus->setText(QStringLiteral("スロット %1 をロードできませんでした").arg(slot));
    refill();
}

void TfmSlots::bUndoClick() {
    if (!runner_.undoLoad()) {
        lbStatus->setText(QStringLiteral("取り消すロードがありません"));
        refill();
        return;
    }
    runner_.showMessage("ロードを取り消しました");
    accept();
}

void showSlotWindow(QWidget* parent, Runner& runner) {
    TfmSlots dialog(runner, parent);
    execInFront(dialog);
}

}  // namespace kaplor
