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

#include <algorithm>

#include "desktop/dialog_util.h"
#include "tools/cheat.h"
#include "tools/game_code_file.h"
#include "tools/game_codes.h"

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

TfmCheat::TfmCheat(QWidget* parent, CheatEditorChoices* keep, GameCodeSet* codes) : QDialog(parent), codes_(codes) {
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
    edCode = new QLineEdit;
    edCode->setObjectName(QStringLiteral("edCode"));
    edCode->setPlaceholderText(QStringLiteral("SXIOPO / 0075:09"));
    edCode->setToolTip(QStringLiteral("ゲームジーニーのコード（６文字か８文字）、または AAAA:VV・AAAA?CC:VV の形。"
                                      "＋でつなげば複数を一度に追加できます"));
    bCodeAdd = new QPushButton(QStringLiteral("コード追加"));
    lvCodes = new QTreeWidget;
    lvCodes->setObjectName(QStringLiteral("lvCodes"));
    lvCodes->setColumnCount(4);
    lvCodes->setHeaderLabels({QStringLiteral("コード"), QStringLiteral("アドレス"), QStringLiteral("値"),
                              QStringLiteral("比較")});
    lvCodes->setRootIsDecorated(false);
    lvCodes->setUniformRowHeights(true);
    lvCodes->setSelectionMode(QAbstractItemView::SingleSelection);
    lvCodes->header()->resizeSection(0, 80);
    lvCodes->header()->resizeSection(1, 55);
    lvCodes->header()->resizeSection(2, 30);
    lvCodes->header()->resizeSection(3, 40);
    lvCodes->header()->setStretchLastSection(false);
    lvCodes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvCodes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lvCodes->setMinimumWidth(80 + 55 + 30 + 40 + lvCodes->verticalScrollBar()->sizeHint().width() + 2 * lvCodes->frameWidth());
    bCodeDelete = new QPushButton(QStringLiteral("コード削除"));
    lbCodeMessage = new QLabel;
    lbCodeMessage->setObjectName(QStringLiteral("lbCodeMessage"));
    lbCodeMessage->setWordWrap(true);
    lbCodeMessage->setStyleSheet(QStringLiteral("color: #c00000;"));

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
    // Beside the locks: the codes.
    auto* codePanel = new QVBoxLayout;
    codePanel->addWidget(new QLabel(QStringLiteral("ゲームコード(ゲームジーニー／AAAA:VV)")));
    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(edCode, 1);
    codeRow->addWidget(bCodeAdd);
    codePanel->addLayout(codeRow);
    codePanel->addWidget(lbCodeMessage);
    codePanel->addWidget(lvCodes, 1);
    codePanel->addWidget(bCodeDelete);
    grid->addLayout(codePanel, 0, 3);
    if (!codes_) {
        for (QWidget* w : std::initializer_list<QWidget*>{edCode, bCodeAdd, lvCodes, bCodeDelete}) w->setEnabled(false);
    }

    connect(bReset, &QPushButton::clicked, this, [this] { bResetClick(); });
    connect(bSearch, &QPushButton::clicked, this, [this] { bSearchClick(); });
    connect(bShowResults, &QPushButton::clicked, this, [this] { bShowResultsClick(); });
    connect(bAdd, &QPushButton::clicked, this, [this] { bAddClick(); });
    connect(bDelet, &QPushButton::clicked, this, [this] { bDeletClick(); });
    connect(bExit, &QPushButton::clicked, this, [this] { bExitClick(); });
    connect(bCodeAdd, &QPushButton::clicked, this, [this] { bCodeAddClick(); });
    connect(bCodeDelete, &QPushButton::clicked, this, [this] { bCodeDeleteClick(); });
    // Return in the code box adds the code.
    connect(edCode, &QLineEdit::returnPressed, this, [this] { bCodeAddClick(); });
    connect(lvResults, &QTreeWidget::itemDoubleClicked, this, [this] { lvResultsDblClick(); });
    connect(lvLockList, &QTreeWidget::itemDoubleClicked, this, [this] { lvLockListDblClick(); });
    // Return in an edit must not close the dialog.
    for (QPushButton* b : {bReset, bSearch, bShowResults, bAdd, bDelet, bExit, bCodeAdd, bCodeDelete})
        b->setAutoDefault(false);

    refillLockList();
    refillCodeList();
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
    resize(560, 260);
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

void TfmCheat::bCodeAddClick() {
    if (!codes_) return;
    const QString text = edCode->text().trimmed();
    if (text.isEmpty()) return;
    std::vector<GameCode> typed;
    std::string bad;
    if (!parseGameCodeList(text.toStdString(), typed, &bad)) {
        const QString what = QString::fromStdString(bad).trimmed();
        lbCodeMessage->setText(
            what.isEmpty() ? QStringLiteral("空のコードがあります。コードは＋でつなぎます。")
                           : QStringLiteral("「%1」はゲームジーニーのコードでも AAAA:VV・AAAA?CC:VV の形でもありません。")
                                 .arg(what));
        return;
    }
    // A code already in the list is not added twice.
    std::vector<GameCode> fresh;
    for (const GameCode& code : typed) {
        const auto& have = codes_->codes();
        if (std::find(have.begin(), have.end(), code) == have.end() &&
            std::find(fresh.begin(), fresh.end(), code) == fresh.end())
            fresh.push_back(code);
    }
    codes_->add(fresh);
    lbCodeMessage->clear();
    edCode->clear();
    refillCodeList();
}

void TfmCheat::bCodeDeleteClick() {
    if (!codes_) return;
    QTreeWidgetItem* item = lvCodes->currentItem();
    if (item == nullptr || !item->isSelected()) return;
    const int row = lvCodes->indexOfTopLevelItem(item);
    std::vector<GameCode> kept = codes_->codes();
    if (row < 0 || static_cast<size_t>(row) >= kept.size()) return;
    kept.erase(kept.begin() + row);
    // The set puts its ROM bytes back and patches again for the codes that stay.
    codes_->clear();
    codes_->add(kept);
    refillCodeList();
}

void TfmCheat::refillCodeList() {
    lvCodes->clear();
    if (!codes_) return;
    for (const GameCode& code : codes_->codes()) {
        auto* item = new QTreeWidgetItem(lvCodes);
        item->setText(0, QString::fromStdString(gameCodeText(code)));
        item->setText(1, QString::asprintf("%04X", code.address));
        item->setText(2, QString::asprintf("%02X", code.value));
        item->setText(3, code.compare >= 0 ? QString::asprintf("%02X", static_cast<unsigned>(code.compare))
                                           : QStringLiteral("－"));
    }
}

void showCheatEditor(QWidget* parent, CheatEditorChoices* keep, GameCodeSet* codes) {
    TfmCheat dialog(parent, keep, codes);
    execInFront(dialog);
}

}  // namespace kaplor
