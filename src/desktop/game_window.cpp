#include "desktop/game_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QScreen>

#include <cstdio>

#include "core/rom_image.h"
#include "desktop/barcode_dialog.h"
#include "desktop/cheat_editor.h"
#include "desktop/display.h"
#include "desktop/japanese_text.h"
#include "desktop/keyboard.h"
#include "desktop/rom_info_dialog.h"
#include "desktop/slot_window.h"
#include "input/pads.h"
#include "runner/actions.h"
#include "runner/image_probe.h"
#include "settings/config.h"
#include "sound/sound.h"

namespace kaplor {

std::function<void(const std::string&)> showFailureBox = [](const std::string& text) {
    std::fprintf(stderr, "kaplor: %s\n", text.c_str());
    QMessageBox::warning(nullptr, QStringLiteral("KAPLOR"), japaneseFailureLine(text));
};

void DesktopFrontEnd::presentFrame() { displayPresentFrame(display_); }
void DesktopFrontEnd::showMessage(const char* text) {
    // Our own failure messages in Japanese; the actions' English messages stay as they are.
    displayShowMessage(display_, japaneseOverlayMessage(text).c_str());
}
void DesktopFrontEnd::showFps(int32_t framesPerSecond) { display_.fpsValue = framesPerSecond; }
void DesktopFrontEnd::toggleFps() { display_.showFps = !display_.showFps; }
void DesktopFrontEnd::readKeyboard(uint8_t keys[256]) { keyboardRead(keys); }
void DesktopFrontEnd::clearKeyboard() { keyboardReleaseAll(); }

// The emulation thread only queues the call; the window carries it out on its own thread. The
// runner's thread ends before the window goes away (FormClose), so no call outlives it unseen:
// a queued call to a deleted QObject is dropped by Qt.
void TfmPlay::FrontEnd::requestWindow(uint32_t action) { window_.postWindowRequest(action); }

void TfmPlay::FrontEnd::showPlayMark(int mark) {
    window_.playMark_.store(mark);
    QMetaObject::invokeMethod(&window_, [w = &window_] { w->update(); }, Qt::QueuedConnection);
}

void TfmPlay::postWindowRequest(uint32_t code) {
    pendingAction.store(code, std::memory_order_release);
    QMetaObject::invokeMethod(this, [this, code] { windowRequest(code); }, Qt::QueuedConnection);
}

TfmPlay::TfmPlay(DisplayDevice& displayDevice, QWidget* parent) : QWidget(parent), display(displayDevice) {
    setWindowTitle(QStringLiteral("KAPLOR"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The display paints every pixel of the client area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    cheatEditorDialog = [](TfmPlay& form) { showCheatEditor(&form, &form.cheatChoices, &form.runner().codes()); };
    slotWindowDialog = [](TfmPlay& form) { showSlotWindow(&form, form.runner()); };
    barcodeDialog = [](TfmPlay& form) { showBarcodeInput(&form); };
    romInfoDialog = [](TfmPlay& form) { showRomInfo(&form, rom, form.imageFile); };
    runnerSettings.use = RunnerUse::game;
    // An image file dropped on the window replaces the running game.
    setAcceptDrops(true);
}

TfmPlay::~TfmPlay() {
    // A window destroyed without being closed still ends its game.
    if (!closed_) FormClose();
}

void TfmPlay::setFullScreen(bool on) {
    fullScreen = on;
    shapeForm();
}

void TfmPlay::shapeForm() {
    if (fullScreen) {
        setWindowFlag(Qt::FramelessWindowHint, true);
        return;
    }
    setWindowFlag(Qt::FramelessWindowHint, false);
    if (windowPlace.isEmpty()) {
        resize(256 * windowScale, 240 * windowScale);
        return;
    }
    // The remembered place, as long as some screen still shows part of it.
    resize(windowPlace.size());
    for (const QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(windowPlace)) {
            move(windowPlace.topLeft());
            break;
        }
}

void TfmPlay::rememberPlace() {
    // Only a visible, ordinary window: not full screen, not on its way there or back, not
    // maximised or minimised.
    if (fullScreen || !isVisible() || (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)))
        return;
    const QRect place(pos(), size());
    if (place == windowPlace) return;
    windowPlace = place;
    if (placeChanged) placeChanged(windowPlace);
}

void TfmPlay::showInMode() {
    if (fullScreen) {
        // Covering the screen by hand as well serves a desktop without a window manager, which
        // would not carry out the full-screen request.
        if (QScreen* s = screen()) setGeometry(s->geometry());
        showFullScreen();
    } else {
        showNormal();
    }
    activateWindow();
    setFocus();
}

void TfmPlay::FormShow() {
    if (runner_.threadRunning() || started_ || closed_) return;
    if (joystickOn) openJoysticks();
    int flags = kCooperativeNormal;
    RunnerSettings settings = runnerSettings;
    settings.sound = soundOn;
    settings.joystick = joystickOn;
    if (fullScreen) {
        settings.skip = fullScreenSkip;
        setCursor(Qt::BlankCursor);
        flags = kCooperativeFullScreen;
    } else {
        FormResize();
        settings.skip = windowSkip;
    }
    // Without a display the game still runs; nothing reports it.
    displayInit(display, this, flags, false);
    if (!runner_.open(imageFile, settings).empty()) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    started_ = true;
    runner_.start();
    playClock_.check(true, PlayClock::Clock::now());
    if (!playTimer_) playTimer_ = startTimer(1000);
    if (onGameStarted) onGameStarted(imageFile);
    // The file's name only: a whole path makes the caption unreadable.
    QString title = QStringLiteral("KAPLOR実行中 ") + QFileInfo(QString::fromStdString(imageFile)).fileName();
    // A game whose sound device did not open runs silently: said once on the screen, and the
    // caption keeps it.
    soundMissing_ = settings.sound && !soundStreamRunning();
    if (soundMissing_) {
        // The overlay belongs to the emulation thread while it runs.
        runner_.pause();
        displayShowMessage(display, noSoundDeviceText().toUtf8().constData());
        runner_.resume();
        title += QStringLiteral(" (音なし)");
    }
    setWindowTitle(title);
}

void TfmPlay::FormClose() {
    if (closed_) return;
    closed_ = true;
    backgroundPaused_ = false;
    countPlay(true);
    if (runner_.isOpen()) {
        std::string batteryWhy;
        if (!runner_.close(&batteryWhy)) showFailureBox("Battery Save failed: " + batteryWhy);
    }
    // Also after an image that did not load: FormShow had already set these up.
    displayRelease(display);
    if (fullScreen) unsetCursor();
    if (joystickOn) closeJoysticks();
    keyboardClearAll();
}

void TfmPlay::countPlay(bool ending) {
    // The time since the last check counts when the game ran through it: started, and held
    // neither by the window (a dialog, the background) nor by the pause key.
    const bool running = started_ && runner_.pauseDepth() == 0 && playMark() != kMarkPaused;
    playClock_.check(running, PlayClock::Clock::now());
    if (ending) playClock_.check(false, PlayClock::Clock::now());
    if ((ending || playClock_.pendingSeconds() >= 60) && onPlayTime) {
        if (const int64_t seconds = playClock_.takeSeconds(); seconds > 0) onPlayTime(seconds);
    }
}

void TfmPlay::timerEvent(QTimerEvent* event) {
    if (event->timerId() == playTimer_)
        countPlay(false);
    else
        QWidget::timerEvent(event);
}

void TfmPlay::FormKeyDown(uint8_t key) {
    if (key == kVkEscape) {
        close();
        return;
    }
    // 0 is a key with no code, and an unassigned slot key.
    if (key == 0 || !runner_.threadRunning() || closed_) return;
    if (key == slotWindowKey) {
        runModalAction(slotWindowOpen, slotWindowDialog);
        return;
    }
    if (key == undoLoadKey) undoStateLoad();
}

void TfmPlay::undoStateLoad() {
    if (!runner_.threadRunning() || closed_) return;
    // The overlay belongs to the emulation thread while it runs.
    runner_.pause();
    runner_.showMessage(runner_.undoLoad() ? "ロードを取り消しました" : "取り消すロードがありません");
    runner_.resume();
}

void TfmPlay::windowRequest(uint32_t code) {
    if (!runner_.threadRunning() || closed_) return;
    switch (code) {
    case kActionScreenMode: toggleFullScreen(); break;
    case kActionCheatEditor: runModalAction(cheatEditorOpen, cheatEditorDialog); break;
    case kActionBarcode: runModalAction(barcodeOpen, barcodeDialog); break;
    case kActionRomInfo: runModalAction(romInfoOpen, romInfoDialog); break;
    case kActionSlotWindow: runModalAction(slotWindowOpen, slotWindowDialog); break;
    case kActionUndoLoad: undoStateLoad(); break;
    default: break;
    }
}

void TfmPlay::FormResize() { display.clientRect = QRect(mapToGlobal(QPoint(0, 0)), size()); }

void TfmPlay::toggleFullScreen() {
    runner_.pause();
    displayRelease(display);
    hide();
    fullScreen = !fullScreen;
    shapeForm();
    if (!fullScreen) {
        runner_.setFrameSkip(windowSkip);
        FormResize();
        displayInit(display, this, kCooperativeNormal, false);
        unsetCursor();
    } else {
        runner_.setFrameSkip(fullScreenSkip);
        setCursor(Qt::BlankCursor);
        displayInit(display, this, kCooperativeFullScreen, false);
    }
    showInMode();
    // Keys held during the switch may have been released where this window could not see it.
    keyboardReleaseAll();
    runner_.resume();
}

void TfmPlay::runModalAction(bool& reentry, std::function<void(TfmPlay&)>& dialog) {
    if (reentry) return;
    reentry = true;
    if (!dialog) {
        reentry = false;
        return;
    }
    const bool wasFullScreen = fullScreen;
    if (wasFullScreen) toggleFullScreen();
    runner_.pause();
    // The dialog takes the activation from the window: that is no trip to the background.
    modalDialogs_ += 1;
    dialog(*this);
    modalDialogs_ -= 1;
    runner_.resume();
    if (wasFullScreen && !closed_) toggleFullScreen();
    if (!closed_) activateWindow();
    reentry = false;
}

void TfmPlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TfmPlay::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    if (onClosed) onClosed();
}

void TfmPlay::keyPressEvent(QKeyEvent* event) {
    keyboardKeyEvent(*event, true);
    if (!event->isAutoRepeat())
        FormKeyDown(virtualKeyFromQt(event->key(), (event->modifiers() & Qt::KeypadModifier) != 0,
                                     event->nativeVirtualKey()));
}

void TfmPlay::keyReleaseEvent(QKeyEvent* event) { keyboardKeyEvent(*event, false); }

void TfmPlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
    rememberPlace();
}

void TfmPlay::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    FormResize();
    rememberPlace();
}

void TfmPlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    displayPaint(display, painter, rect());
    // Paused, fast-forward or rewind: a mark in the top right corner, over the picture.
    const int mark = playMark_.load();
    if (mark == kMarkNone) return;
    static const char* const kMarks[] = {"", "\u275A\u275A", "\u25B6\u25B6", "\u25C0\u25C0"};
    const QString text = QString::fromUtf8(kMarks[mark]);
    QFont font = painter.font();
    font.setPixelSize(std::max(14, height() / 16));
    font.setBold(true);
    painter.setFont(font);
    const QRect box = painter.fontMetrics().boundingRect(text).adjusted(-6, -3, 6, 3);
    const QRect at(width() - box.width() - 8, 8, box.width(), box.height());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawRoundedRect(at, 4, 4);
    painter.setPen(Qt::white);
    painter.drawText(at, Qt::AlignCenter, text);
}

// The game holds still while its window is in the background (another window active, or
// minimised), and goes on when the window comes back: one counted pause of the runner.
void TfmPlay::followActivation() {
    if (modalDialogs_ > 0) return;
    const bool background = started_ && !closed_ && pauseInBackground && (!isActiveWindow() || isMinimized());
    if (background == backgroundPaused_) return;
    backgroundPaused_ = background;
    if (background)
        runner_.pause();
    else
        runner_.resume();
}

void TfmPlay::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange) followActivation();
}

std::string droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile()) return "";
    // File names are bytes on Linux: the local 8-bit encoding gives them back as they are.
    return QFile::encodeName(data->urls().first().toLocalFile()).toStdString();
}

void TfmPlay::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void TfmPlay::dropEvent(QDropEvent* event) {
    const std::string path = droppedFile(event->mimeData());
    if (path.empty()) return;
    event->acceptProposedAction();
    replaceGame(path);
}

void TfmPlay::replaceGame(const std::string& path) {
    if (closed_) return;
    // The check reads the file while the running game is paused, and leaves the game as it is.
    runner_.pause();
    const ImageProbe probe = probeImage(path);
    std::string why = probe.problem;
    if (why.empty() && probe.kind == kImageNsf) why = "a sound file, played by the music player, not a game";
    runner_.resume();
    if (!why.empty()) {
        showFailureBox(QFileInfo(QString::fromStdString(path)).fileName().toStdString() + ": " + why);
        return;
    }
    // End the game as closing the window would (battery file, sound, display), then start the
    // new one as showing it does.
    FormClose();
    closed_ = false;
    started_ = false;
    imageFile = path;
    cheatChoices = CheatEditorChoices();
    FormShow();
}

void TfmPlay::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Keys released while another window has the focus never reach this one.
    keyboardClearAll();
}

TfmPlay* openGameWindow(DisplayDevice& display, const Configuration& cfg, const std::string& path,
                        Configuration* remember) {
    display.showFps = 0;
    display.paletteNumber = cfg.paletteNumber;
    auto* form = new TfmPlay(display);
    if (remember) {
        if (remember->gameWindowWidth > 0 && remember->gameWindowHeight > 0) {
            form->windowPlace = QRect(remember->gameWindowLeft, remember->gameWindowTop, remember->gameWindowWidth,
                                      remember->gameWindowHeight);
            // A window size chosen in the settings since the place was remembered wins over the
            // remembered size; the position stays.
            const int32_t setting = remember->gameWindowSizeSetting;
            if (setting != 0 && setting != cfg.windowSize)
                form->windowPlace.setSize(QSize(256 * cfg.windowSize, 240 * cfg.windowSize));
        }
        const int32_t setting = cfg.windowSize;
        form->placeChanged = [remember, setting](const QRect& place) {
            remember->gameWindowLeft = place.x();
            remember->gameWindowTop = place.y();
            remember->gameWindowWidth = place.width();
            remember->gameWindowHeight = place.height();
            remember->gameWindowSizeSetting = setting;
        };
    }
    displaySetWindowOptions(display, cfg.windowSurfaceSize, cfg.windowInterpolation, cfg.windowScanline);
    form->windowScale = cfg.windowSize;
    displaySetFullScreenOptions(display, cfg.fullscreenColorMode, cfg.fullscreenScreenMode, cfg.fullscreenVsync,
                                cfg.fullscreenInterpolation, cfg.fullscreenScanline);
    form->setFullScreen(cfg.defaultScreenMode != 0);
    form->windowSkip = {cfg.windowFrameSkipMode == 0 ? 0 : cfg.windowFixFrameSkip + 1, cfg.windowMaxFrameSkip};
    form->fullScreenSkip = {cfg.fullscreenFrameSkipMode == 0 ? 0 : cfg.fullscreenFixFrameSkip + 1,
                            cfg.fullscreenMaxFrameSkip};
    // Folders, sound, input, renderer limits, cheats and screenshots as the runner takes them.
    form->runnerSettings = settingsFor(cfg, RunnerUse::game);
    form->pauseInBackground = cfg.play.pauseInBackground != 0;
    form->soundOn = form->runnerSettings.sound;
    form->joystickOn = true;
    form->imageFile = path;
    form->slotWindowKey = static_cast<uint8_t>(cfg.slotWindowKey);
    form->undoLoadKey = static_cast<uint8_t>(cfg.undoLoadKey);
    form->showInMode();
    return form;
}

}  // namespace kaplor
