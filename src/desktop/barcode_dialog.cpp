#include "desktop/barcode_dialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "desktop/dialog_util.h"
#include "tools/barcode_signal.h"

namespace kaplor {

namespace {

// What the dialog held when it was last closed, so the next one starts from it.
struct BarcodeEntry {
    QString text;
    int digitsItem = 0;
};
BarcodeEntry& lastEntry() {
    static BarcodeEntry entry;
    return entry;
}

}  // namespace

void showBarcodeError(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("エラー"), text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    execInFront(box);
}

TfmBar::TfmBar(QWidget* parent) : QDialog(parent), errorBox(showBarcodeError) {
    setWindowTitle(QStringLiteral("バーコード入力"));
    meBar = new QLineEdit;
    // Up to eleven optional digits, blanks shown as '_'.
    meBar->setInputMask(QStringLiteral("00000000000;_"));
    meBar->setMaxLength(11);
    auto* gbDigits = new QGroupBox;
    auto* digitsLayout = new QHBoxLayout(gbDigits);
    digitsLayout->setContentsMargins(6, 2, 6, 2);
    rgDigits = new QButtonGroup(this);
    const char* const items[] = {"７桁", "１１桁"};
    for (int i = 0; i < 2; ++i) {
        auto* rb = new QRadioButton(QString::fromUtf8(items[i]));
        rgDigits->addButton(rb, i);
        digitsLayout->addWidget(rb);
    }
    bOK = new QPushButton(QStringLiteral("ＯＫ"));
    bOK->setDefault(true);
    bCancel = new QPushButton(QStringLiteral("キャンセル"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    layout->addWidget(meBar);
    auto* row = new QHBoxLayout;
    row->addWidget(gbDigits, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    row->addLayout(buttons);
    layout->addLayout(row);

    const BarcodeEntry& last = lastEntry();
    meBar->setText(last.text);
    rgDigits->button(last.digitsItem)->setChecked(true);

    connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { done(2); });
    setMinimumSize(230, 103);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    centreOnDesktop(this);
}

TfmBar::~TfmBar() {
    lastEntry().text = meBar->text();
    lastEntry().digitsItem = rgDigits->checkedId() < 0 ? 0 : rgDigits->checkedId();
}

void TfmBar::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    meBar->setFocus();
    meBar->selectAll();
}

void TfmBar::bOKClick() {
    std::string digits;
    for (QChar c : meBar->text())
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.push_back(static_cast<char>(c.unicode()));
    const bool eleven = rgDigits->checkedId() == 1;
    if (digits.size() != (eleven ? 11u : 7u)) {
        errorBox(this, eleven ? QStringLiteral("１１桁で入力してください。") : QStringLiteral("７桁で入力してください。"));
        return;
    }
    writeBarcodeSignal(digits);
    done(1);
}

bool showBarcodeInput(QWidget* parent) {
    TfmBar dialog(parent);
    return execInFront(dialog) == 1;
}

}  // namespace kaplor
