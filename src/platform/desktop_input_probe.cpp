#include "platform/desktop_input_probe.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <string>

#include "platform/own_input_probe.h"
#include "platform_core/x11_input_probe.h"

namespace fav {
namespace {

// The X11 probe with its connection read as soon as events arrive, from the
// program's event loop.
class WatchedX11Probe final : public InputProbe {
public:
    explicit WatchedX11Probe(std::unique_ptr<X11InputProbe> probe)
        : probe_(std::move(probe)), readable_(probe_->ConnectionFd(), QSocketNotifier::Read) {
        QObject::connect(&readable_, &QSocketNotifier::activated, &readable_,
                         [this] { probe_->DrainEvents(); });
    }
    ScreenPoint CursorPos() override { return probe_->CursorPos(); }
    bool KeyState(VirtualKey key) override { return probe_->KeyState(key); }

private:
    std::unique_ptr<X11InputProbe> probe_;
    QSocketNotifier readable_;
};

}  // namespace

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
            return std::make_unique<WatchedX11Probe>(std::move(probe));
        }
    } else {
        note = "not an X11 desktop";
    }
    qWarning("favorite: idle check: %s; only input in this program's own windows counts",
             note.c_str());
    return std::make_unique<OwnInputProbe>();
}

}  // namespace fav
