#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app_core/idle_check.h"

struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

namespace fav {

class WaylandConnection;

// The idle check's view of a Wayland desktop: the compositor tells when its
// seat has had no input for a second and when input comes again, whichever
// window it goes to (`ext_idle_notifier_v1`, else KDE's `org_kde_kwin_idle`
// that sway offers too). The time without input is then the time since
// that notice plus the second. Nothing of the input itself reaches us.
class WaylandIdleMonitor final : public DesktopIdleTime {
public:
    enum class Protocol { ExtIdleNotify, KdeIdle };

    // How long without input before the compositor says so: the count runs
    // at most this much late.
    static constexpr std::chrono::milliseconds kNoticeAfter{1000};

    // Connects to `displayName` (null: $WAYLAND_DISPLAY). Null when there is
    // no compositor, no seat or neither protocol; `note` then says why.
    // `clock` times the notices and must outlive the monitor.
    static std::unique_ptr<WaylandIdleMonitor> Open(const char* displayName, IdleClock& clock,
                                                    std::string* note);
    ~WaylandIdleMonitor() override;

    WaylandIdleMonitor(const WaylandIdleMonitor&) = delete;
    WaylandIdleMonitor& operator=(const WaylandIdleMonitor&) = delete;

    Protocol protocol() const { return protocol_; }
    // Nothing once the connection to the compositor is gone.
    std::optional<std::chrono::milliseconds> IdleTime() override;

    // The connection's socket: when it is readable, DrainEvents() takes the
    // notices, so they are timed as they come and not at the next tick.
    int ConnectionFd() const;
    void DrainEvents();

private:
    WaylandIdleMonitor(std::unique_ptr<WaylandConnection> connection, IdleClock& clock);
    bool Subscribe();
    void Idled();
    void Resumed();

    std::unique_ptr<WaylandConnection> connection_;
    IdleClock& clock_;
    Protocol protocol_ = Protocol::ExtIdleNotify;
    ext_idle_notifier_v1* extNotifier_ = nullptr;
    ext_idle_notification_v1* extNotification_ = nullptr;
    org_kde_kwin_idle* kdeIdle_ = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout_ = nullptr;
    std::optional<IdleClock::TimePoint> idleSince_;  // when the compositor said "idle"
    bool broken_ = false;
};

}  // namespace fav
