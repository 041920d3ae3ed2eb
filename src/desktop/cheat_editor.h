// The cheat editor: the work-RAM search with its result list, the lock list with the edits to
// add and remove locks, and the running game's Game Genie and raw codes. Shown modally by the
// game window while the emulation is paused.
#pragma once

#include <QDialog>
#include <QString>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kaplor {

class GameCodeSet;

// What the editor keeps between its openings while the same game runs (the game window holds
// it): the search method and the typed value. The results themselves are the search's own.
struct CheatEditorChoices {
    int method = 0;
    QString value;
};

class TfmCheat : public QDialog {
public:
    // With `keep`, the editor opens on its method and value and writes every change back; the
    // result list shows the search's candidates from the start. With `codes` (the running game's
    // codes), the code box adds to them and the code list shows and removes them.
    explicit TfmCheat(QWidget* parent = nullptr, CheatEditorChoices* keep = nullptr, GameCodeSet* codes = nullptr);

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
    // The codes: one code or several joined by '+', the decoded list (code, address, value,
    // compare) and why the last code typed was refused.
    QLineEdit* edCode;
    QPushButton* bCodeAdd;
    QTreeWidget* lvCodes;
    QPushButton* bCodeDelete;
    QLabel* lbCodeMessage;

    void bResetClick();
    void bSearchClick();
    void bShowResultsClick();
    void bAddClick();
    void bDeletClick();
    void lvResultsDblClick();
    void lvLockListDblClick();
    void bExitClick();
    void bCodeAddClick();
    void bCodeDeleteClick();

private:
    void ShowResults();
    void refillLockList();
    void refillCodeList();

    GameCodeSet* codes_;
};

// Creates the cheat editor, shows it modally and destroys it.
void showCheatEditor(QWidget* parent, CheatEditorChoices* keep = nullptr, GameCodeSet* codes = nullptr);

}  // namespace kaplor
