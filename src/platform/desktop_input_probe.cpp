/*
 * Chooses where the idle check gets its input. Under Wayland (WAYLAND_DISPLAY set, or a wayland
 * platform plugin), the compositor's idle protocol is tried first, then GNOME's monitor on the
 * session bus. Under xcb, an X11 probe is used. In any other case, or when every attempt fails,
 * only input to the program's own windows counts, with one warning carrying the collected notes.
 * The Wayland and X11 sources are wrapped so that a QSocketNotifier on their connection drains
 * events from the Qt event loop as soon as data arrives.
 */
#include "platform/desktop_input_probe.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <string>

#include "platform/gnome_idle_monitor.h"
#include "platform/own_input_probe.h"
#include "platform_core/wayland_idle_monitor.h"
#include "platform_core/x11_input_probe.h"

namespace fav {
namespace {

// The X11 probe with its connection read as soon as events arrive, from the
// program's event loop.
class WatchedX11Probe final : public InputProbe {
public:
    // `readable_` is declared after `probe_`, so it is built after it and can take the probe's
    // descriptor. Using the notifier as the context ends the connection together with the wrapper.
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

// The compositor's idle notices, taken as they arrive so each is timed then.
class WatchedWaylandMonitor final : public DesktopIdleTime {
public:
    // Same layout as the X11 wrapper: `monitor_` must exist before the notifier reads its
    // descriptor.
    explicit WatchedWaylandMonitor(std::unique_ptr<WaylandIdleMonitor> monitor)
        : monitor_(std::move(monitor)), readable_(monitor_->ConnectionFd(), QSocketNotifier::Read) {
        QObject::connect(&readable_, &QSocketNotifier::activated, &readable_,
                         [this] { monitor_->DrainEvents(); });
    }
    // Gives what the monitor worked out from the notices already drained, which were timed as they
    // arrived.
    std::optional<std::chrono::milliseconds> IdleTime() override { return monitor_->IdleTime(); }

private:
    std::unique_ptr<WaylandIdleMonitor> monitor_;
    QSocketNotifier readable_;
};

}  // namespace

DesktopIdleInput MakeDesktopIdleInput(IdleClock& clock) {
    DesktopIdleInput input;
    std::string note;
    // Either sign is enough to count as Wayland, even when Qt itself runs through XWayland.
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (wayland) {
        // Under Wayland an X server is only XWayland, which sees the pointer
        // and keys of X windows alone: the compositor is asked instead.
        if (auto monitor = WaylandIdleMonitor::Open(nullptr, clock, &note)) {
            // Any protocol other than ext_idle_notify is reported as the KDE one.
            input.kind = monitor->protocol() == WaylandIdleMonitor::Protocol::ExtIdleNotify
                             ? IdleInputKind::WaylandIdleNotify
                             : IdleInputKind::KdeIdle;
            input.desktop = std::make_unique<WatchedWaylandMonitor>(std::move(monitor));
            return input;
        }
        // Asked only when neither Wayland idle protocol opened.
        if (auto monitor = GnomeIdleMonitor::Open(QDBusConnection::sessionBus(), clock)) {
            input.kind = IdleInputKind::GnomeIdleMonitor;
            input.desktop = std::move(monitor);
            return input;
        }
        // The note keeps the Wayland monitor's reason and adds this one, so the warning names both
        // failures.
        note += "; no GNOME idle monitor on the session bus";
    } else if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto probe = X11InputProbe::Open(nullptr, &note)) {
            // The probe can open and still leave a remark in `note`; it is logged, and the probe
            // is used.
            if (!note.empty())
                qWarning("favorite: idle check: %s", note.c_str());
            input.kind = IdleInputKind::X11Desktop;
            input.probe = std::make_unique<WatchedX11Probe>(std::move(probe));
            return input;
        }
    } else {
        // Any other platform plugin gets no probe of the desktop at all.
        note = "neither an X11 nor a Wayland desktop";
    }
    qWarning("favorite: idle check: %s; only input in this program's own windows counts",
             note.c_str());
    // This fallback is reached from each branch that found nothing, including a failed X11 open.
    input.kind = IdleInputKind::OwnWindows;
    input.probe = std::make_unique<OwnInputProbe>();
    return input;
}

}  // namespace fav
