#include "platform/desktop_input_probe.h"

#include <QGuiApplication>
#include <string>

#include "platform/own_input_probe.h"
#include "platform/x11_input_probe.h"

namespace fav {

std::unique_ptr<InputProbe> MakeDesktopInputProbe() {
    std::string note;
    // Under Wayland an X server is only XWayland, which sees the pointer and
    // keys of X windows alone: no view of the desktop either.
    const bool x11Desktop = QGuiApplication::platformName() == QLatin1String("xcb") &&
                            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (x11Desktop) {
        if (auto probe = X11InputProbe::Open(nullptr, &note)) {
            if (!note.empty())
                qWarning("favorite: idle check: %s", note.c_str());
            return probe;
        }
    } else {
        note = "not an X11 desktop";
    }
    qWarning("favorite: idle check: %s; only input in this program's own windows counts",
             note.c_str());
    return std::make_unique<OwnInputProbe>();
}

}  // namespace fav
