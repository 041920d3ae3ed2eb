// Helpers for driving the settings dialogs in tests: acting on a modal dialog once its event
// loop runs (so exec() returns), and the screen size every dialog must fit.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

#include "desktop/qt_app.h"

namespace kaplor::test {

// Runs `act` on the modal dialog as soon as one is shown; it has to end the dialog. A dialog
// that is still open after `ms` is rejected, so a test never hangs on it.
inline void whenModalShown(std::function<void(QDialog&)> act, int ms = 5000) {
    auto* poll = new QTimer;
    auto started = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, act, started, ms] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        *started += 10;
        if (dialog && dialog->isVisible()) {
            poll->stop();
            poll->deleteLater();
            act(*dialog);
            if (dialog->isVisible()) dialog->reject();
        } else if (*started > ms) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

// Clicks the button called `name` of `dialog`.
inline void clickButton(QDialog& dialog, const char* name) {
    if (auto* b = dialog.findChild<QAbstractButton*>(QString::fromLatin1(name))) b->click();
}

// The smallest screen the program supports.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

} // namespace kaplor::test
