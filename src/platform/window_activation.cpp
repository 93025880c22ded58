#include "platform/window_activation.h"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <string>

#include "platform_core/wayland_activation_token.h"

namespace fav {
namespace {

constexpr int kExposeTries = 20;
constexpr int kExposeWaitMs = 50;

void ActivateWhenExposed(QPointer<QWidget> window, const std::string& token, int triesLeft) {
    if (window == nullptr)
        return;
    QWindow* handle = window->windowHandle();
    if (handle == nullptr || !handle->isExposed()) {
        // A window coming out of the tray is mapped by the compositor only
        // after its first frame; a token for an unmapped surface is wasted.
        if (triesLeft > 0)
            QTimer::singleShot(kExposeWaitMs, window, [window, token, triesLeft] {
                ActivateWhenExposed(window, token, triesLeft - 1);
            });
        return;
    }
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = static_cast<wl_display*>(
        native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
    auto* surface = static_cast<wl_surface*>(
        native->nativeResourceForWindow(QByteArrayLiteral("surface"), handle));
    std::string note;
    if (!ActivateSurface(display, surface, token, &note))
        qWarning("favorite: the window could not be brought to the front: %s", note.c_str());
}

}  // namespace

bool WindowsOnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool ActivateWithToken(QWidget* window, const QString& token) {
    if (window == nullptr || token.isEmpty() || !WindowsOnWayland() ||
        QGuiApplication::platformNativeInterface() == nullptr)
        return false;
    ActivateWhenExposed(window, token.toStdString(), kExposeTries);
    return true;
}

}  // namespace fav
