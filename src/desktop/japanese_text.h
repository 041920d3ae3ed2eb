// The Japanese texts of the desktop program for the sentences the lower layers give in English:
// why an image cannot run, why a file could not be written or read, and the overlay's failure
// messages. The program's standard error keeps the English sentences; boxes and the game screen
// show these. A sentence the table does not know is shown as it is (a system error text that has
// no Japanese entry, or a message that is English on purpose, such as "Real Time Save Slot 1").
#pragma once

#include <QString>

class QTranslator;

#include <string>

namespace kaplor {

// The Japanese text of one English sentence of the lower layers (UTF-8 in, as they give it).
QString japaneseText(const std::string& english);

// The game screen's message for a failure of ours ("<action> failed: <reason> - <file>", also
// after "Reset; "), in Japanese; any other message comes back unchanged.
std::string japaneseOverlayMessage(const std::string& message);

// A failure line of the game window ("NAME: <reason>", or an overlay failure message) with its
// English parts in Japanese, for a box.
QString japaneseFailureLine(const std::string& line);

// Qt's own Japanese texts (the buttons and captions of the file, font and message dialogs), from
// qtbase_ja in Qt's translations folder: installed into the application, which owns the
// translator; nullptr when the file is not there (the dialogs then stay English).
QTranslator* installQtJapanese();

// The sentence of the game screen and the NSF player when no sound device could be opened.
QString noSoundDeviceText();

}  // namespace kaplor
