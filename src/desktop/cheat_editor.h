// The cheat editor: the work-RAM search with its result list, and the lock list with the edits
// to add and remove locks. Shown modally by the game window while the emulation is paused.
#pragma once

#include <QDialog>
#include <QString>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kaplor {

// What the editor keeps between its openings while the same game runs (the game window holds
// it): the search method and the typed value. The results themselves are the search's own.
struct CheatEditorChoices {
    int method = 0;
    QString value;
};

class TfmCheat : public QDialog {
public:
    // With `keep`, the editor opens on its method and value and writes every change back; the
    // result list shows the search's candidates from the start.
    explicit TfmCheat(QWidget* parent = nullptr, CheatEditorChoices* keep = nullptr);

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
void showCheatEditor(QWidget* parent, CheatEditorChoices* keep = nullptr);

}  // namespace kaplor
