// The desktop program: `kaplor` opens the ROM browser; `kaplor IMAGE` runs the image first and
// shows the browser when its window closes. Closing the browser ends the program.
#include "desktop/desktop_main.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <string>

#include "desktop/browser_window.h"
#include "desktop/display.h"
#include "desktop/game_window.h"
#include "desktop/japanese_text.h"
#include "platform/audio_sdl.h"
#include "platform/joystick_sdl.h"
#include "settings/config.h"
#include "sound/sound_stream.h"

namespace kaplor {
namespace {

// Set by SIGINT, SIGTERM and SIGHUP; the event loop then closes the windows, so the battery
// file, the list cache and the configuration are written as on a normal close.
volatile std::sig_atomic_t endRequested = 0;

void requestEnd(int) { endRequested = 1; }

constexpr const char* kUsage =
    "usage: kaplor [IMAGE]\n"
    "  Without IMAGE: the ROM browser. With IMAGE (.nes, .fds or .nsf): runs it, then shows the\n"
    "  browser when its window closes.\n"
    "  --help     this text\n"
    "  --version  the program's version\n";

}  // namespace

int desktopMain(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (first == "--version") {
        std::puts("KAPLOR k1.1");
        return 0;
    }
    if (argc > 2 || (!first.empty() && first[0] == '-')) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KAPLOR"));
    // The browser hides itself while a game or tune plays, so closing that window must not end
    // the program; closing the browser does.
    QApplication::setQuitOnLastWindowClosed(false);
    // The interface is Japanese: so are Qt's own dialogs and buttons.
    installQtJapanese();

    prepareSdl();
    setAudioDevice(sdlAudioDevice());
    joystickDriver = sdlJoystickDriver();
    // More controller layouts than SDL knows, from the program folder when the user puts one there.
    sdlSetControllerMappingFile(programFolder() + "gamecontrollerdb.txt");

    std::signal(SIGINT, requestEnd);
    std::signal(SIGTERM, requestEnd);
    std::signal(SIGHUP, requestEnd);
    QTimer endWatch;
    QObject::connect(&endWatch, &QTimer::timeout, [] {
        if (endRequested) QApplication::closeAllWindows();
    });
    endWatch.start(200);

    // A file named on the command line that cannot run is the user's mistake: say why, also to a
    // user who started the program from a file manager.
    if (!first.empty() && !checkCommandLineImage(first, [](const QString& text) {
            QMessageBox::critical(nullptr, QStringLiteral("KAPLOR"), text);
        }).empty())
        return 1;

    int result = 0;
    {
        // Created and destroyed here: its destructor writes the configuration.
        DisplayDevice display;
        TfmInterFace window(display);
        // The browser may close before the event loop runs: an end request during the dialogs of
        // a first start, which run while the window is being shown. quit() would then be lost.
        bool ended = false;
        window.onClosed = [&ended] {
            ended = true;
            QCoreApplication::quit();
        };
        if (argc < 2 || !window.RunGame(argv[1])) window.show();
        if (!ended) result = app.exec();
    }
    return result;
}

}  // namespace kaplor
