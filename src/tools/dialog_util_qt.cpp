#include "tools/dialog_util_qt.h"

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

QString textFromBytes(const std::string& bytes, const char* encoding) {
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(raw);
    if (!utf8.hasError()) return text;
    QStringDecoder local(encoding, QStringDecoder::Flag::Stateless);
    if (local.isValid()) {
        text = local.decode(raw);
        if (!local.hasError() && !(text.isEmpty() && !raw.isEmpty())) return text;
    }
    return QString::fromLatin1(raw);
}

}  // namespace kaplor
