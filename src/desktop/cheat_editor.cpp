#include "desktop/cheat_editor.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/dialog_util.h"
#include "tools/cheat.h"

namespace kaplor {

namespace {

QTreeWidget* makeReportList() {
    auto* list = new QTreeWidget;
    list->setColumnCount(2);
    list->setHeaderLabels({QStringLiteral("アドレス"), QStringLiteral("値")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->header()->setStretchLastSection(false);
    list->header()->resizeSection(0, 55);
    list->header()->resizeSection(1, 40);
    // Both columns and a vertical scroll bar fit without a horizontal one.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setMinimumWidth(55 + 40 + list->verticalScrollBar()->sizeHint().width() + 2 * list->frameWidth());
    return list;
}

QLineEdit* makeHexEdit(int maxLength) {
    auto* edit = new QLineEdit;
    edit->setMaxLength(maxLength);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]*")), edit));
    edit->setMaximumWidth(16 + 10 * maxLength);
    return edit;
}

void addRow(QTreeWidget* list, unsigned address, unsigned value) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QString::asprintf("%04X", address));
    item->setText(1, QString::asprintf("%02X", value));
}

// The address in the caption of the selected row ("%x"); false when nothing is selected.
bool selectedAddress(QTreeWidget* list, uint32_t& address) {
    QTreeWidgetItem* item = list->currentItem();
    if (item == nullptr || !item->isSelected()) return false;
    return parseHex(item->text(0).toStdString(), address);
}

}  // namespace

TfmCheat::TfmCheat(QWidget* parent, CheatEditorChoices* keep) : QDialog(parent) {
    setWindowTitle(QStringLiteral("チートエディタ"));

    bReset = new QPushButton(QStringLiteral("検索のリセット"));
    auto* gbMethod = new QGroupBox(QStringLiteral("検索方法"));
    auto* methodLayout = new QGridLayout(gbMethod);
    rgSearchMethod = new QButtonGroup(this);
    const char* const items[] = {"増加", "同一", "減少", "値"};
    for (int i = 0; i < 4; ++i) {
        auto* rb = new QRadioButton(QString::fromUtf8(items[i]));
        rgSearchMethod->addButton(rb, i);
        methodLayout->addWidget(rb, i / 2, i % 2);
    }
    rgSearchMethod->button(0)->setChecked(true);
    edValue = makeHexEdit(2);
    bSearch = new QPushButton(QStringLiteral("検索"));
    lvResults = makeReportList();
    bShowResults = new QPushButton(QStringLiteral("検索結果の表示"));
    edLAddr = makeHexEdit(4);
    edLValue = makeHexEdit(2);
    lvLockList = makeReportList();
    bAdd = new QPushButton(QStringLiteral("追加"));
    bDelet = new QPushButton(QStringLiteral("削除"));
    bExit = new QPushButton(QStringLiteral("終了"));

    // Left: the search. Right: the locks.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(4);
    auto* search = new QVBoxLayout;
    search->addWidget(bReset);
    search->addWidget(gbMethod);
    search->addWidget(new QLabel(QStringLiteral("数値入力(１６進数)")));
    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(edValue);
    valueRow->addWidget(bSearch);
    search->addLayout(valueRow);
    search->addStretch();
    grid->addLayout(search, 0, 0);
    auto* results = new QVBoxLayout;
    results->addWidget(new QLabel(QStringLiteral("結果(１６進数)")));
    results->addWidget(lvResults, 1);
    results->addWidget(bShowResults);
    grid->addLayout(results, 0, 1);
    auto* lockPanel = new QVBoxLayout;
    auto* lockEdits = new QGridLayout;
    lockEdits->addWidget(new QLabel(QStringLiteral("固定アドレス")), 0, 0);
    lockEdits->addWidget(new QLabel(QStringLiteral("固定値")), 0, 1);
    lockEdits->addWidget(edLAddr, 1, 0);
    lockEdits->addWidget(edLValue, 1, 1);
    lockPanel->addLayout(lockEdits);
    lockPanel->addWidget(lvLockList, 1);
    auto* lockButtons = new QHBoxLayout;
    lockButtons->addWidget(bAdd);
    lockButtons->addWidget(bDelet);
    lockPanel->addLayout(lockButtons);
    lockPanel->addWidget(bExit);
    grid->addLayout(lockPanel, 0, 2);

    connect(bReset, &QPushButton::clicked, this, [this] { bResetClick(); });
    connect(bSearch, &QPushButton::clicked, this, [this] { bSearchClick(); });
    connect(bShowResults, &QPushButton::clicked, this, [this] { bShowResultsClick(); });
    connect(bAdd, &QPushButton::clicked, this, [this] { bAddClick(); });
    connect(bDelet, &QPushButton::clicked, this, [this] { bDeletClick(); });
    connect(bExit, &QPushButton::clicked, this, [this] { bExitClick(); });
    connect(lvResults, &QTreeWidget::itemDoubleClicked, this, [this] { lvResultsDblClick(); });
    connect(lvLockList, &QTreeWidget::itemDoubleClicked, this, [this] { lvLockListDblClick(); });
    // Return in an edit must not close the dialog.
    for (QPushButton* b : {bReset, bSearch, bShowResults, bAdd, bDelet, bExit}) b->setAutoDefault(false);

    refillLockList();
    if (keep) {
        if (QAbstractButton* method = rgSearchMethod->button(keep->method)) method->setChecked(true);
        edValue->setText(keep->value);
        connect(rgSearchMethod, &QButtonGroup::idToggled, this, [keep](int id, bool on) {
            if (on) keep->method = id;
        });
        connect(edValue, &QLineEdit::textChanged, this, [keep](const QString& text) { keep->value = text; });
        // The candidates of the search so far (none before the first search after a reset).
        ShowResults();
    }
    resize(320, 240);
    centreOnDesktop(this);
}

void TfmCheat::bResetClick() {
    lvResults->clear();
    ResetSearch();
}

void TfmCheat::bSearchClick() {
    const int method = rgSearchMethod->checkedId();
    if (method == kSearchValue) {
        uint32_t value = 0;
        // Without a hexadecimal digit there is nothing to compare with.
        if (!parseHex(edValue->text().toStdString(), value)) return;
        RunSearch(method, static_cast<uint8_t>(value));
    } else if (method >= 0) {
        RunSearch(method);
    }
    ShowResults();
}

void TfmCheat::bShowResultsClick() { ShowResults(); }

void TfmCheat::ShowResults() {
    lvResults->clear();
    const std::vector<CheatResult> rows = searchResults();
    lvResults->setUpdatesEnabled(false);
    for (const CheatResult& r : rows) addRow(lvResults, r.address, r.value);
    lvResults->setUpdatesEnabled(true);
}

void TfmCheat::bAddClick() {
    if (edLAddr->text().isEmpty() || edLValue->text().isEmpty()) return;
    uint32_t address = 0;
    uint32_t value = 0;
    if (!parseHex(edLAddr->text().toStdString(), address) || !parseHex(edLValue->text().toStdString(), value)) return;
    AddLock(static_cast<uint16_t>(address), static_cast<uint8_t>(value));
    refillLockList();
}

void TfmCheat::bDeletClick() {
    uint32_t address = 0;
    if (!selectedAddress(lvLockList, address)) return;
    RemoveLock(static_cast<uint16_t>(address));
    refillLockList();
}

void TfmCheat::refillLockList() {
    lvLockList->clear();
    for (int k = 0; k < cheats.LockCount; ++k) addRow(lvLockList, cheats.LockAddr[k], cheats.LockValue[k]);
}

void TfmCheat::lvResultsDblClick() {
    if (QTreeWidgetItem* item = lvResults->currentItem()) edLAddr->setText(item->text(0));
}

void TfmCheat::lvLockListDblClick() {
    if (QTreeWidgetItem* item = lvLockList->currentItem()) edLAddr->setText(item->text(0));
}

void TfmCheat::bExitClick() { close(); }

void showCheatEditor(QWidget* parent, CheatEditorChoices* keep) {
    TfmCheat dialog(parent, keep);
    execInFront(dialog);
}

}  // namespace kaplor
