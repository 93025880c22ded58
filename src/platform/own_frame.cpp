#include "platform/own_frame.h"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <string>

#include "platform/window_activation.h"
#include "platform_core/wayland_decoration.h"

namespace fav {
namespace {

constexpr int kSecondLookMs = 500;

}  // namespace

OwnFrame::OwnFrame(QWidget& window, std::function<void(bool)> compositorDraws)
    : window_(window), compositorDraws_(std::move(compositorDraws)) {}

OwnFrame::~OwnFrame() = default;

void OwnFrame::Shown() {
    if (decoration_ != nullptr || !WindowsOnWayland() || !window_.isWindow())
        return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QWindow* handle = window_.windowHandle();
    if (native == nullptr || handle == nullptr)
        return;
    auto* display = static_cast<wl_display*>(
        native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
    auto* toplevel = static_cast<xdg_toplevel*>(
        native->nativeResourceForWindow(QByteArrayLiteral("xdg_toplevel"), handle));
    if (toplevel == nullptr)
        return;  // a popup or a window the shell does not manage as a toplevel
    std::string note;
    decoration_ = ClientSideDecoration::Ask(display, toplevel, &note);
    if (decoration_ == nullptr) {
        qInfo("favorite: no decoration request for the window %s: %s",
              qPrintable(window_.objectName()), note.c_str());
        return;
    }
    Tell();
    // A compositor may decide again once it shows the window (sway for one
    // that it floats): looked at once more when that is done.
    QTimer::singleShot(kSecondLookMs, &window_, [this] {
        if (decoration_ != nullptr && decoration_->Update())
            Tell();
    });
}

void OwnFrame::Tell() {
    const bool draws = decoration_->CompositorDraws();
    qInfo("favorite: the compositor draws %s title bar over the window %s",
          draws ? "its own" : "no", qPrintable(window_.objectName()));
    if (compositorDraws_)
        compositorDraws_(draws);
}

void OwnFrame::Hiding() {
    decoration_.reset();
}

bool WindowsCanBeMinimized() {
    return !(WindowsOnWayland() && qEnvironmentVariableIsSet("SWAYSOCK"));
}

}  // namespace fav
