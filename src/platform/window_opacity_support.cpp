#include "platform/window_opacity_support.h"

#include <QGuiApplication>

#include "platform_core/x11_compositor.h"

namespace fav {

bool DesktopShowsWindowOpacity() {
    const QString platform = QGuiApplication::platformName();
    // Qt's Wayland backend (6.4) drops a window's opacity: no Wayland
    // protocol it speaks carries one.
    if (platform.startsWith(QLatin1String("wayland")))
        return false;
    if (platform == QLatin1String("xcb"))
        return X11DesktopComposites();
    return false;
}

}  // namespace fav
