#include "platform/window_opacity_support.h"

#include <QGuiApplication>

#include "platform_core/x11_compositor.h"

namespace fav {

bool DesktopShowsWindowOpacity() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform == QLatin1String("xcb"))
        return X11DesktopComposites();
    return false;
}

}  // namespace fav
