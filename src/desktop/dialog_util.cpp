#include "desktop/dialog_util.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStringDecoder>
#include <QWidget>

namespace kaplor {

void centreOnDesktop(QWidget* window) {
    QScreen* screen = window->parentWidget() != nullptr ? window->parentWidget()->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

int execInFront(QDialog& dialog) {
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    return dialog.exec();
}

}  // namespace kaplor
