// The cheat editor: the work-RAM search with its result list, and the lock list with the edits
// to add and remove locks. Shown modally by the game window while the emulation is paused.
#pragma once

#include <QDialog>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kaplor {

class TfmCheat : public QDialog {
public:
    explicit TfmCheat(QWidget* parent = nullptr);

    QPushButton* bReset;
    QButtonGroup* rgSearchMethod;  // "増加", "同一", "減少", "値"
    QLineEdit* edValue;
    QPushButton* bSearch;
    QTreeWidget* lvResults;
    QPushButton* bShowResults;
    QLineEdit* edLAddr;
    QLineEdit* edLValue;
    QTreeWidget* lvLockList;
    QPushButton* bAdd;
    QPushButton* bDelet;
    QPushButton* bExit;

    void bResetClick();
    void bSearchClick();
    void bShowResultsClick();
    void bAddClick();
    void bDeletClick();
    void lvResultsDblClick();
    void lvLockListDblClick();
    void bExitClick();

private:
    void ShowResults();
    void refillLockList();
};

// Creates the cheat editor, shows it modally and destroys it.
void showCheatEditor(QWidget* parent);

}  // namespace kaplor
