// Small helpers shared by the tool dialogs.
#pragma once

#include <QString>

#include <string>

class QDialog;
class QWidget;

namespace kaplor {

// Moves a top-level window to the middle of the screen it is on (or the primary screen).
void centreOnDesktop(QWidget* window);

// Shows a dialog modally in front of its parent (raised and active, so a window manager that
// holds back windows opened during other input does not leave it under the game window) and
// returns its result.
int execInFront(QDialog& dialog);


}  // namespace kaplor
