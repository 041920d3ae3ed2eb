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

// A byte string from a file (tune header, ROM database) as display text: UTF-8 when the bytes
// are valid UTF-8, else decoded with `encoding` ("Shift_JIS" for Japanese texts, "Big5-HKSCS" for
// the Big5 titles: plain "Big5" lacks the ETEN kana some company names use), else byte for byte
// as Latin-1.
QString textFromBytes(const std::string& bytes, const char* encoding = "Shift_JIS");

}  // namespace kaplor
