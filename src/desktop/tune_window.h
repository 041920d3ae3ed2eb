// The NSF player window: the tune's name, artist and copyright, the song count, a track bar to
// choose the song, and play / stop / exit. It plays from the moment it is shown until it closes;
// closing it stops the player and hands control back to whoever opened it.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "runner/runner.h"

class QLabel;
class QPushButton;
class QSlider;

namespace kaplor {

struct Configuration;

class TfmPlayNSF : public QWidget {
public:
    explicit TfmPlayNSF(QWidget* parent = nullptr);
    ~TfmPlayNSF() override;

    // Set before the window is shown.
    std::string path;
    int32_t soundFrequency = 44100;  // "Nsf Sound Frequency"
    int32_t soundEngineMode = 0;     // "Nsf Sound Engine Mode"
    int32_t soundEffect = 0;         // "Nsf Sound Effect"
    std::function<void()> onClosed;  // called once when the window has closed

    QLabel* lName;
    QLabel* lArtist;
    QLabel* lCopyright;
    QLabel* lTotalSongs;
    QLabel* lPlaySong;
    QLabel* lState;
    QLabel* lNoSound;  // "no sound device", shown while the tune plays unheard
    QSlider* tbSelectSong;
    QPushButton* bPlay;
    QPushButton* bStop;
    QPushButton* bExit;

    void FormShow();
    void FormClose();
    void FormKeyDown(int key);
    void tbSelectSongChange();
    void bPlayClick();
    void bStopClick();
    void bExitClick();

    bool playingMode() const { return playingMode_; }
    // Whether FormShow loaded the tune.
    bool loaded() const { return loaded_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool shown_ = false;
    bool closed_ = false;
    bool loaded_ = false;
    bool playingMode_ = false;
    // A tune shows nothing and reads no keys: the plain front end.
    FrontEnd frontEnd_;
    Runner runner_{frontEnd_};
};

// Opens the player window for the tune at `path` with the NSF sound settings of `cfg`, hides
// `mainWindow` (may be null) while it plays, and calls `onClosed` when the window has closed (the
// caller shows its main window again there). The window deletes itself when closed.
TfmPlayNSF* openNsfPlayer(QWidget* mainWindow, const std::string& path, const Configuration& cfg,
                          std::function<void()> onClosed);

}  // namespace kaplor
