// The slot window: the ten state slots of the running game, each with the picture and time of
// its state, the current slot marked. A slot chosen in it is saved or loaded there, and the last
// load can be undone. Shown modally by the game window while the emulation is paused.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;
class QPushButton;

namespace kaplor {

class Runner;

class TfmSlots : public QDialog {
public:
    // The slots of the game `runner` has open; its thread must be paused (or not running) while
    // the window is up.
    explicit TfmSlots(Runner& runner, QWidget* parent = nullptr);

    QListWidget* lvSlots;  // item n is slot n
    QPushButton* bSave;
    QPushButton* bLoad;
    QPushButton* bUndo;
    QPushButton* bClose;
    QLabel* lbStatus;

    // The slot chosen in the list (-1: none).
    int chosenSlot() const;
    // Saves the chosen slot, which becomes the current one; the window stays up showing it.
    void bSaveClick();
    // Loads the chosen slot, which becomes the current one, and closes the window.
    void bLoadClick();
    // Puts back the game as it was before the last load and closes the window.
    void bUndoClick();
    // Reads every slot's picture and time again.
    void refill();

private:
    Runner& runner_;
};

// The caption of a slot in the list: "スロット N" (with "▶" before the current one) and the
// state's time, or "（空き）" without a state.
QString slotCaption(int slot, bool current, const QString& stateFile);

// Creates the slot window, shows it modally and destroys it.
void showSlotWindow(QWidget* parent, Runner& runner);

}  // namespace kaplor
