#include "app/blocked_owner.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform/window_activation.h"

namespace fav {
namespace {

void BringForward(QWidget* dialog, QWidget* owner) {
    if (dialog->isMinimized())
        dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
    dialog->raise();
    if (WindowsOnWayland()) {
        // The compositor passes the focus on only with a token from the
        // window it has just given it to.
        if (const QString token = ActivationTokenFrom(owner); !token.isEmpty()) {
            ActivateWithToken(dialog, token);
            return;
        }
    }
    dialog->activateWindow();
}

}  // namespace

void KeepInFrontOfOwner(QWidget* dialog) {
    if (dialog == nullptr || dialog->parentWidget() == nullptr ||
        dialog->windowModality() == Qt::NonModal)
        return;
    QWidget* owner = dialog->parentWidget()->window();
    // Lives as long as the dialog; the connection ends with it.
    QObject::connect(
        qGuiApp, &QGuiApplication::focusWindowChanged, dialog,
        [shown = QPointer<QWidget>(dialog), blocked = QPointer<QWidget>(owner)](QWindow* focused) {
            if (shown == nullptr || blocked == nullptr || focused == nullptr ||
                !shown->isVisible() || shown->windowModality() == Qt::NonModal ||
                focused != blocked->windowHandle())
                return;
            BringForward(shown, blocked);
        });
}

}  // namespace fav
