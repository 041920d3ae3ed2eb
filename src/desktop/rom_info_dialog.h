// The ROM information dialog: the catalogue fields and the hardware values of one image, read
// only, nineteen lines. Created for each use, shown modally, destroyed.
#pragma once

#include <QDialog>

#include <string>

#include "library/rom_database.h"

class QLabel;
class QPushButton;

namespace kaplor {

struct RomImage;

class TfmInfo : public QDialog {
public:
    explicit TfmInfo(QWidget* parent = nullptr);

    // Filled by the caller before the dialog is shown.
    ROMDATABASE entry;

    QLabel* lFilename;
    QLabel* lEngName;
    QLabel* lChiName;
    QLabel* lJpnChiName;
    QLabel* lJpnName;
    QLabel* lComName;
    QLabel* lVersion;
    QLabel* lType;
    QLabel* lYear;
    QLabel* lPrice;
    QLabel* lAppend;
    QLabel* lRomType;
    QLabel* lmapper;
    QLabel* lmirror;
    QLabel* lPRGnum;
    QLabel* lCHRnum;
    QLabel* lissave;
    QLabel* ltrainer;
    QLabel* lisfour;
    QPushButton* Button1;

    // Sets the nineteen value labels from `entry`.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
};

// The record the game window shows for the running game: its path, and the hardware values,
// catalogue fields and kind of the parsed image (after the database lookup).
ROMDATABASE romInfoOfImage(const RomImage& image, const std::string& path);

// Shows the dialog modally for one record (the main window's selected row).
void showRomInfo(QWidget* parent, const ROMDATABASE& entry);
// Shows the dialog modally for the running game.
void showRomInfo(QWidget* parent, const RomImage& image, const std::string& path);

}  // namespace kaplor
