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

#include "core/doderid.h"
#include "core/emulation.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "desktop/barcode_dialog.h"
#include "desktop/cheat_editor.h"
#include "desktop/display.h"
#include "desktop/keyboard.h"
#include "desktop/rom_info_dialog.h"
#include "input/input_settings.h"
#include "input/pads.h"
#include "ppu/ppu.h"
#include "settings/config.h"
#include "sound/sound.h"
#include "tools/cheat.h"

namespace kaplor {

TfmPlay* fmPlay = nullptr;

std::function<void(const std::string&)> showFailureBox = [](const std::string& text) {
    std::fprintf(stderr, "kaplor: %s\n", text.c_str());
    QMessageBox::warning(nullptr, QStringLiteral("KAPLOR"), QString::fromStdString(text));
};

namespace {

// The window the emulation thread hands its requests to: published when FormShow has started
// the game, cleared when FormClose has stopped it, so the thread never sees a window that is
// going away.
std::atomic<TfmPlay*> requestWindow{nullptr};

void forwardWindowRequest(uint32_t code) {
    if (TfmPlay* window = requestWindow.load(std::memory_order_acquire)) window->postWindowRequest(code);
}

bool emulationRunning() { return emulator.thread.joinable(); }

}  // namespace

TfmPlay::TfmPlay(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("KAPLOR"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The display paints every pixel of the client area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    cheatEditorDialog = [](TfmPlay& form) { showCheatEditor(&form); };
    barcodeDialog = [](TfmPlay& form) { showBarcodeInput(&form); };
    romInfoDialog = [](TfmPlay& form) { showRomInfo(&form, rom, form.imageFile); };
    // An image file dropped on the window replaces the running game.
    setAcceptDrops(true);
    fmPlay = this;
}

TfmPlay::~TfmPlay() {
    // A window destroyed without being closed still ends its game.
    if (!closed_) FormClose();
    if (fmPlay == this) fmPlay = nullptr;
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
    if (emulationRunning() || started_ || closed_) return;
    if (joystickOn) openJoysticks();
    int flags = kCooperativeNormal;
    if (fullScreen) {
        setFrameSkip(fullScreenSkip.mode, fullScreenSkip.maximum);
        setCursor(Qt::BlankCursor);
        displaySetFullScreenOptions(fullScreenDepth, fullScreenScale, fullScreenVsync, fullScreenInterpolate,
                                    fullScreenScanline);
        flags = kCooperativeFullScreen;
    } else {
        FormResize();
        setFrameSkip(windowSkip.mode, windowSkip.maximum);
        displaySetWindowOptions(windowSurfaceScale, windowInterpolate, windowScanline);
    }
    // Without a display the game still runs; nothing reports it.
    displayInit(this, flags, false);
    if (!loadRom(emulator, imageFile)) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    // The game's locks, whether or not cheats start switched on (the hot key can turn them on).
    LoadCheatFile(cheatFileName(emulator));
    started_ = true;
    emulator.startEmulation(soundOn, true);
    if (soundOn) soundStart();
    // The file's name only: a whole path makes the caption unreadable.
    setWindowTitle(QStringLiteral("KAPLOR実行中 ") + QFileInfo(QString::fromStdString(imageFile)).fileName());
    requestWindow.store(this, std::memory_order_release);
}

void TfmPlay::FormClose() {
    if (closed_) return;
    closed_ = true;
    if (emulationRunning()) {
        if (soundOn) soundStop();
        SaveCheatFile(cheatFileName(emulator));
        emulator.stopEmulation();
        std::string batteryWhy;
        if (!unloadRom(emulator, &batteryWhy)) showFailureBox("Battery Save failed: " + batteryWhy);
    }
    // Also after an image that did not load: FormShow had already set these up.
    displayRelease();
    if (fullScreen) unsetCursor();
    if (joystickOn) closeJoysticks();
    keyboardClearAll();
    requestWindow.store(nullptr, std::memory_order_release);
}

void TfmPlay::FormKeyDown(uint8_t key) {
    if (key == kVkEscape) {
        close();
        return;
    }
    if (key != kVkRequest || !emulationRunning() || closed_) return;
    switch (pendingAction.load(std::memory_order_acquire)) {
    case kActionScreenMode: toggleFullScreen(); break;
    case kActionCheatEditor: runModalAction(cheatEditorOpen, cheatEditorDialog); break;
    case kActionBarcode: runModalAction(barcodeOpen, barcodeDialog); break;
    case kActionRomInfo: runModalAction(romInfoOpen, romInfoDialog); break;
    default: break;
    }
}

void TfmPlay::FormResize() { display.clientRect = QRect(mapToGlobal(QPoint(0, 0)), size()); }

void TfmPlay::toggleFullScreen() {
    if (soundOn) soundStreamPlay(false);
    emulator.pauseEmulation();
    displayRelease();
    hide();
    fullScreen = !fullScreen;
    shapeForm();
    if (!fullScreen) {
        setFrameSkip(windowSkip.mode, windowSkip.maximum);
        FormResize();
        displaySetWindowOptions(windowSurfaceScale, windowInterpolate, windowScanline);
        displayInit(this, kCooperativeNormal, false);
        unsetCursor();
    } else {
        setFrameSkip(fullScreenSkip.mode, fullScreenSkip.maximum);
        setCursor(Qt::BlankCursor);
        displaySetFullScreenOptions(fullScreenDepth, fullScreenScale, fullScreenVsync, fullScreenInterpolate,
                                    fullScreenScanline);
        displayInit(this, kCooperativeFullScreen, false);
    }
    showInMode();
    // Keys held during the switch may have been released where this window could not see it.
    clearKeyboardState();
    emulator.resumeEmulation();
    if (soundOn) soundStreamPlay(true);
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
    if (soundOn) soundStreamPlay(false);
    emulator.pauseEmulation();
    dialog(*this);
    emulator.resumeEmulation();
    if (soundOn) soundStreamPlay(true);
    if (wasFullScreen && !closed_) toggleFullScreen();
    reentry = false;
}

void TfmPlay::postWindowRequest(uint32_t code) {
    pendingAction.store(code, std::memory_order_release);
    QMetaObject::invokeMethod(this, [this] { FormKeyDown(kVkRequest); }, Qt::QueuedConnection);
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
    displayPaint(painter, rect());
}

namespace {

}  // namespace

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
    const bool running = emulationRunning();
    if (running) emulator.pauseEmulation();
    int32_t kind = kImageNone;
    std::string why = gameImageProblem(path, &kind);
    if (why.empty() && kind == kImageNsf) why = "a sound file, played by the music player, not a game";
    if (running) emulator.resumeEmulation();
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
    FormShow();
}

void TfmPlay::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Keys released while another window has the focus never reach this one.
    keyboardClearAll();
}

void installDesktopHooks() {
    displayInstallHooks();
    keyboardInstallHooks();
    windowRequestHook = forwardWindowRequest;
    soundFeedHook = soundFeed;
}

void copyFoldersToEmulator(const Configuration& cfg) {
    emulator.programDir = programFolder();
    emulator.romDir = cfg.romDir;
    emulator.saveDir = cfg.saveDir;
    emulator.rtsDir = cfg.rtsDir;
    emulator.picDir = cfg.picDir;
    emulator.cheatDir = cfg.cheatDir;
}

TfmPlay* openGameWindow(const Configuration& cfg, const std::string& path, Configuration* remember) {
    display.showFps = 0;
    display.paletteNumber = cfg.paletteNumber;
    auto* form = new TfmPlay;
    if (remember) {
        if (remember->gameWindowWidth > 0 && remember->gameWindowHeight > 0)
            form->windowPlace = QRect(remember->gameWindowLeft, remember->gameWindowTop, remember->gameWindowWidth,
                                      remember->gameWindowHeight);
        form->placeChanged = [remember](const QRect& place) {
            remember->gameWindowLeft = place.x();
            remember->gameWindowTop = place.y();
            remember->gameWindowWidth = place.width();
            remember->gameWindowHeight = place.height();
        };
    }
    form->windowSurfaceScale = cfg.windowSurfaceSize;
    form->windowScale = cfg.windowSize;
    form->windowInterpolate = cfg.windowInterpolation;
    form->windowScanline = cfg.windowScanline;
    form->fullScreenDepth = cfg.fullscreenColorMode;
    form->fullScreenScale = cfg.fullscreenScreenMode;
    form->fullScreenVsync = cfg.fullscreenVsync;
    form->fullScreenInterpolate = cfg.fullscreenInterpolation;
    form->fullScreenScanline = cfg.fullscreenScanline;
    form->setFullScreen(cfg.defaultScreenMode != 0);
    form->windowSkip = {cfg.windowFrameSkipMode == 0 ? 0 : cfg.windowFixFrameSkip + 1, cfg.windowMaxFrameSkip};
    form->fullScreenSkip = {cfg.fullscreenFrameSkipMode == 0 ? 0 : cfg.fullscreenFixFrameSkip + 1,
                            cfg.fullscreenMaxFrameSkip};

    // Sound: the engine and its character, then the rate and the chunk length.
    form->soundOn = cfg.soundEnable != 0;
    if (form->soundOn) {
        soundSetEngine(cfg.soundEngineMode, cfg.soundEffect);
        const int32_t rate = cfg.soundFrequency == 44100 ? 44100 : 22050;
        soundSetOutput(1, rate, chunkSamplesFor(rate, cfg.soundBufferSize));
    } else {
        soundSetOutput(0, 44100, 735);
    }

    setInputMap(inputMapFromConfiguration(cfg));
    emulator.setInputSources(true, true);
    form->joystickOn = true;
    form->imageFile = path;

    copyFoldersToEmulator(cfg);
    ppuSetOptions(cfg.sprites8 != 0, cfg.display8 != 0);
    emulator.cheatsEnabled = cfg.cheatEnable != 0 ? 1 : 0;
    emulator.screenshotTall = cfg.screenShotFormat;
    form->showInMode();
    return form;
}

}  // namespace kaplor
