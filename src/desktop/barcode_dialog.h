// The barcode dialog: the digits of a barcode (7 or 11; the check digit is computed), turned into
// the reader's signal for the mapper-16 board when OK is pressed. Shown modally by the game
// window while the emulation is paused. The typed text and the digit choice stay from one use to
// the next.
#pragma once

#include <QDialog>

#include <functional>

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace kaplor {

class TfmBar : public QDialog {
public:
    explicit TfmBar(QWidget* parent = nullptr);
    ~TfmBar() override;

    QLineEdit* meBar;
    QButtonGroup* rgDigits;  // 0: "７桁", 1: "１１桁"
    QPushButton* bOK;
    QPushButton* bCancel;

    // Shows an error box (caption "エラー", OK and Cancel) with `text`; replaceable for tests.
    std::function<void(QWidget* parent, const QString& text)> errorBox;

    void bOKClick();

protected:
    void showEvent(QShowEvent* event) override;
};

// The standard error box of the dialog.
void showBarcodeError(QWidget* parent, const QString& text);

// Shows the barcode dialog modally; true when a signal was written.
bool showBarcodeInput(QWidget* parent);

}  // namespace kaplor
