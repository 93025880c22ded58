#include "platform/own_frame.h"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <string>

#include "platform/window_activation.h"
#include "platform_core/wayland_decoration.h"

namespace fav {

OwnFrame::OwnFrame(QWidget& window) : window_(window) {}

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
    if (decoration_ == nullptr)
        qInfo("favorite: no decoration request for the window %s: %s",
              qPrintable(window_.objectName()), note.c_str());
}

void OwnFrame::Hiding() {
    decoration_.reset();
}

bool WindowsCanBeMinimized() {
    return !(WindowsOnWayland() && qEnvironmentVariableIsSet("SWAYSOCK"));
}

}  // namespace fav
