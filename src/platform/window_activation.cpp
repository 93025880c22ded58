#include "platform/window_activation.h"

#include <qpa/qplatformnativeinterface.h>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <string>

#include "platform_core/wayland_activation_token.h"

namespace fav {
namespace {

constexpr int kShowTries = 20;
constexpr int kShowWaitMs = 50;

void ActivateWhenShown(QPointer<QWidget> window, const std::string& token, int triesLeft) {
    if (window == nullptr)
        return;
    QWindow* handle = window->windowHandle();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* surface = handle == nullptr ? nullptr
                                      : static_cast<wl_surface*>(native->nativeResourceForWindow(
                                            QByteArrayLiteral("surface"), handle));
    // A window coming out of the tray has its surface only once it is shown
    // again. Exposure is no sign: Qt counts a window on another workspace
    // as not exposed, as the compositor stops drawing it.
    if (!window->isVisible() || surface == nullptr) {
        if (triesLeft > 0) {
            QTimer::singleShot(kShowWaitMs, window, [window, token, triesLeft] {
                ActivateWhenShown(window, token, triesLeft - 1);
            });
        } else {
            qWarning("favorite: the window could not be brought to the front: not shown");
        }
        return;
    }
    auto* display = static_cast<wl_display*>(
        native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
    std::string note;
    if (!ActivateSurface(display, surface, token, &note))
        qWarning("favorite: the window could not be brought to the front: %s", note.c_str());
}

}  // namespace

QString ActivationTokenFrom(QWidget* window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (window == nullptr || !WindowsOnWayland() || native == nullptr ||
        window->windowHandle() == nullptr)
        return QString();
    auto* surface = static_cast<wl_surface*>(
        native->nativeResourceForWindow(QByteArrayLiteral("surface"), window->windowHandle()));
    auto* display = static_cast<wl_display*>(
        native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
    // The seat and the serial of the last key or button the toolkit saw.
    auto* seat =
        static_cast<wl_seat*>(native->nativeResourceForIntegration(QByteArrayLiteral("wl_seat")));
    const auto serial = static_cast<std::uint32_t>(reinterpret_cast<quintptr>(
        native->nativeResourceForIntegration(QByteArrayLiteral("serial"))));
    std::string note;
    const auto token = RequestActivationTokenFor(display, surface, seat, serial, "favorite", &note);
    if (!token) {
        qWarning("favorite: no activation token: %s", note.c_str());
        return QString();
    }
    return QString::fromStdString(*token);
}

void WaitUntilLeft(QWidget* window, std::chrono::milliseconds limit) {
    if (window == nullptr || !window->isActiveWindow())
        return;
    QEventLoop loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &loop,
                     [&loop, target = QPointer<QWidget>(window)] {
                         if (target == nullptr || !target->isActiveWindow())
                             loop.quit();
                     });
    loop.exec();
}

bool WindowsOnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool ActivateWithToken(QWidget* window, const QString& token) {
    if (window == nullptr || token.isEmpty() || !WindowsOnWayland() ||
        QGuiApplication::platformNativeInterface() == nullptr)
        return false;
    // After the window's own show() has reached the compositor.
    const QPointer<QWidget> target(window);
    QTimer::singleShot(kShowWaitMs, window, [target, token = token.toStdString()] {
        ActivateWhenShown(target, token, kShowTries);
    });
    return true;
}

}  // namespace fav
