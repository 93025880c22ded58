/*
 * Brings the window to the front on Wayland, and waits for its focus to go to another program. A
 * later start's token reaches the compositor only once the window is visible and has a surface,
 * checked on a 50 ms timer chain. A token for our own window carries the toolkit's last input
 * serial. WhenFocusLeft shares one pending callback among a timer, the window's destruction and
 * focus changes, so the first of these runs it.
 */
#include "platform/window_activation.h"

#include <qpa/qplatformnativeinterface.h>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <memory>
#include <string>

#include "platform_core/wayland_activation_token.h"

namespace fav {
namespace {

// With the first wait in ActivateWithToken, the window gets about 50 + 20 × 50 = 1050 ms, over 21
// checks, to be shown before the attempt is given up.
constexpr int kShowTries = 20;
constexpr int kShowWaitMs = 50;

// `window` is a QPointer, so a window destroyed between tries ends the chain quietly.
void ActivateWhenShown(QPointer<QWidget> window, const std::string& token, int triesLeft) {
    if (window == nullptr)
        return;
    QWindow* handle = window->windowHandle();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    // Before the window has its native window there is no handle, and the surface counts as
    // missing, so the check is repeated.
    auto* surface = handle == nullptr ? nullptr
                                      : static_cast<wl_surface*>(native->nativeResourceForWindow(
                                            QByteArrayLiteral("surface"), handle));
    // A window coming out of the tray has its surface only once it is shown
    // again. Exposure is no sign: Qt counts a window on another workspace
    // as not exposed, as the compositor stops drawing it.
    if (!window->isVisible() || surface == nullptr) {
        if (triesLeft > 0) {
            // The window is the timer's context, so a pending retry is dropped with it.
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
    if (!ActivateSurface(display, surface, token, &note)) {
        qWarning("favorite: the window could not be brought to the front: %s", note.c_str());
        return;
    }
    qInfo("favorite: the window handed to the compositor with the later start's token");
}

}  // namespace

QString ActivationTokenFrom(QWidget* window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    // When any piece is missing the caller gets an empty string, the same as off Wayland.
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
    // The serial comes back as a pointer-sized value, and its low 32 bits are the serial; 0 means
    // the toolkit has seen no input yet.
    const auto serial = static_cast<std::uint32_t>(reinterpret_cast<quintptr>(
        native->nativeResourceForIntegration(QByteArrayLiteral("serial"))));
    qInfo("favorite: asking the compositor for an activation token (%s)",
          serial != 0 ? "with the last input" : "without an input");
    std::string note;
    const auto token = RequestActivationTokenFor(display, surface, seat, serial, "favorite", &note);
    if (!token) {
        qWarning("favorite: no activation token: %s", note.c_str());
        return QString();
    }
    qInfo("favorite: the compositor gave an activation token");
    return QString::fromStdString(*token);
}

void WhenFocusLeft(QWidget* window, std::chrono::milliseconds limit, std::function<void()> then) {
    // When the window is not active, `then` runs at once, within this call.
    if (window == nullptr || !window->isActiveWindow()) {
        then();
        return;
    }
    // The connections live on `watch` until the first of the three ends
    // comes; apart from the window, so that the window's end is one of them.
    struct Wait {
        std::function<void()> then;
        QElapsedTimer waited;
    };
    // All three handlers share one Wait, so the first to fire finds `then` set and the later ones
    // find it empty.
    auto wait = std::make_shared<Wait>(Wait{std::move(then), {}});
    wait->waited.start();
    // `watch` is parented to the application rather than the window, so the `destroyed` connection
    // below still has a living context when the window goes.
    auto* watch = new QObject(qGuiApp);
    const auto end = [wait, watch](const char* how) {
        if (!wait->then)
            return;
        // `then` is moved out and cleared before it runs, so an end that fires while `next` runs
        // returns at the guard instead of calling it twice.
        const std::function<void()> next = std::move(wait->then);
        wait->then = nullptr;
        qInfo("favorite: the focus %s after %lld ms", how,
              static_cast<long long>(wait->waited.elapsed()));
        // Deleting `watch` drops the timer and both connections that name it.
        watch->deleteLater();
        next();
    };
    QTimer::singleShot(limit, watch, [end] { end("stayed"); });
    QObject::connect(window, &QObject::destroyed, watch, [end] { end("went with the window"); });
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, watch,
                     [end, target = QPointer<QWidget>(window)] {
                         if (target == nullptr || !target->isActiveWindow())
                             end("left");
                     });
}

bool WindowsOnWayland() {
    // This is a prefix match, so variants such as "wayland-egl" count too.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool ActivateWithToken(QWidget* window, const QString& token) {
    if (window == nullptr || token.isEmpty() || !WindowsOnWayland() ||
        QGuiApplication::platformNativeInterface() == nullptr)
        return false;
    // After the window's own show() has reached the compositor.
    const QPointer<QWidget> target(window);
    // The token is converted once and travels with the timer. True only means the attempt is
    // scheduled; a later failure is logged, not returned.
    QTimer::singleShot(kShowWaitMs, window, [target, token = token.toStdString()] {
        ActivateWhenShown(target, token, kShowTries);
    });
    return true;
}

}  // namespace fav
