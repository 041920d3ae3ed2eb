// The one QApplication of the desktop tests, created on first use (on the offscreen platform
// when the environment does not name another).
#pragma once

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "desktop/game_window.h"

namespace kaplor::test {

inline QApplication& qtApp() {
    static QApplication* app = [] {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
        static int argc = 1;
        static char name[] = "kaplor_ui_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs the event loop until `done` holds or the time runs out; false when it never held.
template <typename Pred>
bool waitFor(Pred done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Drops `path` on `w` as a file manager would; false when the window refused the drag.
inline bool dropFile(QWidget* w, const std::string& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
    return true;
}

}  // namespace kaplor::test

// The game window while one exists (closed windows count until Qt deletes them).
inline kaplor::TfmPlay* findGameWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = dynamic_cast<kaplor::TfmPlay*>(w)) return form;
    return nullptr;
}
