// The desktop program: `kaplor IMAGE` runs a game in the game window, `kaplor` runs the demo
// program built beside it. Until the main window exists the game window stands alone, and
// closing it ends the program.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "core/rom_image.h"
#include "input/pads.h"
#include "platform/audio_sdl.h"
#include "platform/joystick_sdl.h"
#include "settings/config.h"
#include "sound/sound_stream.h"
#include "video/display_qt.h"
#include "video/keyboard_qt.h"
#include "video/palette.h"
#include "video/play_form_qt.h"

using namespace kaplor;

namespace {

// Set by SIGINT, SIGTERM and SIGHUP; the event loop then closes the game window, so the battery
// file and the configuration are written as on a normal close.
volatile std::sig_atomic_t endRequested = 0;

void requestEnd(int) { endRequested = 1; }

// The demo program is assembled into assets/ of the build folder, the executable's folder, and
// installed into share/kaplor/assets/.
std::string demoImagePath() { return dataFilePath("assets/demo.nes"); }

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KAPLOR"));

    const std::string folder = programFolder();
    const std::string ini = iniPath();
    const bool firstRun = !QFileInfo::exists(QString::fromStdString(ini));
    Configuration cfg;
    ReadConfiguration(ini, cfg, folder);
    loadUserPalettes(folder);
    // Every key is unassigned by default; a first start gets a playable keyboard instead.
    if (firstRun) seedFirstRunKeys(cfg);

    const std::string image = argc > 1 ? std::string(argv[1]) : demoImagePath();
    parseImage(image);
    if (rom.kind != kImageCartridge && rom.kind != kImageDisk) {
        std::fprintf(stderr, "kaplor: %s: %s\n", image.c_str(),
                     rom.kind == kImageNsf ? "the music player is not available yet" : "not a game image");
        return 1;
    }

    prepareSdl();
    setAudioDevice(sdlAudioDevice());
    joystickDriver = sdlJoystickDriver();
    installDesktopHooks();
    displayCreate();

    std::signal(SIGINT, requestEnd);
    std::signal(SIGTERM, requestEnd);
    std::signal(SIGHUP, requestEnd);
    QTimer endWatch;
    QObject::connect(&endWatch, &QTimer::timeout, [] {
        if (endRequested) QApplication::closeAllWindows();
    });
    endWatch.start(200);

    openGameWindow(cfg, image, &cfg);
    const int result = app.exec();

    displayDestroy();
    errno = 0;
    if (!WriteConfiguration(ini, cfg))
        std::fprintf(stderr, "kaplor: %s\n", configurationWriteFailureText(ini, errno).c_str());
    saveUserPalettes(folder);
    return result;
}
