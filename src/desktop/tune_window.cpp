#include "desktop/tune_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "desktop/dialog_util.h"
#include "desktop/japanese_text.h"
#include "desktop/rom_list_model.h"
#include "nsf/nsf_player.h"
#include "settings/config.h"
#include "sound/sound.h"

namespace kaplor {

namespace {

QLabel* valueLabel() {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(200);
    return label;
}

}  // namespace

TfmPlayNSF::TfmPlayNSF(QWidget* parent) : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QStringLiteral("NSFプレイヤー"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* info = new QGroupBox(QStringLiteral("NSFファイル情報"));
    auto* infoGrid = new QGridLayout(info);
    lName = valueLabel();
    lArtist = valueLabel();
    lCopyright = valueLabel();
    lTotalSongs = valueLabel();
    const std::pair<const char*, QLabel*> rows[] = {
        {"名前", lName}, {"アーティスト", lArtist}, {"著作者", lCopyright}, {"全曲数", lTotalSongs}};
    int r = 0;
    for (const auto& [caption, label] : rows) {
        infoGrid->addWidget(new QLabel(QString::fromUtf8(caption)), r, 0);
        infoGrid->addWidget(label, r++, 1);
    }

    lPlaySong = new QLabel(QStringLiteral("0"));
    lPlaySong->setMinimumWidth(30);
    lPlaySong->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lState = new QLabel;
    tbSelectSong = new QSlider(Qt::Horizontal);
    tbSelectSong->setRange(1, 1);
    tbSelectSong->setPageStep(1);
    tbSelectSong->setTickPosition(QSlider::TicksBelow);
    bPlay = new QPushButton(QStringLiteral("再生"));
    bStop = new QPushButton(QStringLiteral("停止"));
    bExit = new QPushButton(QStringLiteral("終了"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    auto* songRow = new QHBoxLayout;
    songRow->addWidget(lPlaySong);
    songRow->addWidget(new QLabel(QStringLiteral("曲目選択中")));
    songRow->addStretch();
    songRow->addWidget(new QLabel(QStringLiteral("状態")));
    songRow->addWidget(lState);
    layout->addLayout(songRow);
    layout->addWidget(tbSelectSong);
    // Shown only when no sound device could be opened: the tune then runs without being heard.
    lNoSound = new QLabel(noSoundDeviceText());
    lNoSound->setObjectName(QStringLiteral("lNoSound"));
    lNoSound->setStyleSheet(QStringLiteral("color: #B00000;"));
    lNoSound->hide();
    layout->addWidget(lNoSound);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bPlay);
    buttons->addWidget(bStop);
    buttons->addWidget(bExit);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(tbSelectSong, &QSlider::valueChanged, this, [this] { tbSelectSongChange(); });
    connect(bPlay, &QPushButton::clicked, this, [this] { bPlayClick(); });
    connect(bStop, &QPushButton::clicked, this, [this] { bStopClick(); });
    connect(bExit, &QPushButton::clicked, this, [this] { bExitClick(); });
}

TfmPlayNSF::~TfmPlayNSF() {
    if (!closed_) FormClose();
}

void TfmPlayNSF::FormShow() {
    if (shown_ || closed_) return;
    shown_ = true;
    RunnerSettings settings;
    settings.use = RunnerUse::tune;
    settings.sound = true;
    settings.soundRate = soundFrequency;
    settings.soundEngine = soundEngineMode;
    settings.soundEffect = soundEffect;
    settings.batteryFiles = false;
    settings.cheatFile = false;
    if (!runner_.open(path, settings).empty()) {
        // Not a tune: nothing plays and the window goes away again.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    runner_.start();
    loaded_ = true;
    lNoSound->setVisible(!soundStreamRunning());
    const NsfHeader& h = nsfTune().header;
    lName->setText(decodeShiftJis(h.name));
    lArtist->setText(decodeShiftJis(h.artist));
    lCopyright->setText(decodeShiftJis(h.copyright));
    lTotalSongs->setText(QString::number(h.totalSongs));
    const int total = std::max(1, h.totalSongs);
    const int start = std::clamp(h.startingSong, 1, total);
    {
        // The starting song already plays; setting the track bar must not start it again.
        const QSignalBlocker block(tbSelectSong);
        tbSelectSong->setRange(1, total);
        tbSelectSong->setValue(start);
    }
    lPlaySong->setText(QString::number(start));
    lState->setText(QStringLiteral("再生中"));
    playingMode_ = true;
    centreOnDesktop(this);
}

void TfmPlayNSF::FormClose() {
    if (closed_) return;
    closed_ = true;
    playingMode_ = false;
    if (shown_) runner_.close();
    if (onClosed) {
        auto done = std::move(onClosed);
        onClosed = nullptr;
        done();
    }
}

void TfmPlayNSF::FormKeyDown(int key) {
    if (key == Qt::Key_Escape) close();
}

void TfmPlayNSF::tbSelectSongChange() {
    lPlaySong->setText(QString::number(tbSelectSong->value()));
    if (playingMode_) nsfStartSong(tbSelectSong->value());
}

void TfmPlayNSF::bPlayClick() {
    if (!loaded_) return;
    nsfRestartSong(tbSelectSong->value());
    lState->setText(QStringLiteral("再生中"));
    playingMode_ = true;
}

void TfmPlayNSF::bStopClick() {
    playingMode_ = false;
    if (loaded_) nsfPause();
    lState->setText(QStringLiteral("停止中"));
}

void TfmPlayNSF::bExitClick() { close(); }

void TfmPlayNSF::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TfmPlayNSF::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TfmPlayNSF::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event->key());
    QWidget::keyPressEvent(event);
}

TfmPlayNSF* openNsfPlayer(QWidget* mainWindow, const std::string& path, const Configuration& cfg,
                          std::function<void()> onClosed) {
    auto* form = new TfmPlayNSF;
    form->path = path;
    form->soundFrequency = cfg.nsfSoundFrequency;
    form->soundEngineMode = cfg.nsfSoundEngineMode;
    form->soundEffect = cfg.nsfSoundEffect;
    form->onClosed = std::move(onClosed);
    if (mainWindow != nullptr) mainWindow->hide();
    form->show();
    form->activateWindow();
    return form;
}

}  // namespace kaplor
