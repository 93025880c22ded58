/*
 * Builds an idle monitor over a WaylandConnection of its own. Open requires a seat and at least
 * one of the two idle protocols, preferring ext_idle_notifier_v1 when both are offered. Subscribe
 * then registers one notification with a kNoticeAfter timeout. The idled and resumed events set or
 * clear idleSince_ through the listener lambdas, which run only when DrainEvents dispatches the
 * connection. IdleTime drains first and then reports zero while there is input, the time since the
 * notice plus kNoticeAfter while idle, and nothing once the connection has broken.
 */
#include "platform_core/wayland_idle_monitor.h"

#include <wayland-client.h>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "platform_core/wayland_connection.h"

namespace fav {

std::unique_ptr<WaylandIdleMonitor> WaylandIdleMonitor::Open(const char* displayName,
                                                             IdleClock& clock, std::string* note) {
    auto connection = WaylandConnection::Open(displayName, note);
    if (connection == nullptr)
        return nullptr;
    if (connection->Seat() == nullptr) {
        if (note != nullptr)
            *note = "the Wayland compositor has no seat";
        return nullptr;
    }
    const bool ext = connection->Offers(ext_idle_notifier_v1_interface.name);
    const bool kde = connection->Offers(org_kde_kwin_idle_interface.name);
    if (!ext && !kde) {
        if (note != nullptr)
            *note = "the Wayland compositor offers no idle notification";
        return nullptr;
    }
    std::unique_ptr<WaylandIdleMonitor> monitor(
        new WaylandIdleMonitor(std::move(connection), clock));
    // With both protocols offered, the ext one is used.
    monitor->protocol_ = ext ? Protocol::ExtIdleNotify : Protocol::KdeIdle;
    // On failure the monitor goes out of scope here, and its destructor releases whatever
    // Subscribe bound.
    if (!monitor->Subscribe()) {
        if (note != nullptr)
            *note = "the Wayland compositor did not take the idle notification";
        return nullptr;
    }
    return monitor;
}

WaylandIdleMonitor::WaylandIdleMonitor(std::unique_ptr<WaylandConnection> connection,
                                       IdleClock& clock)
    : connection_(std::move(connection)), clock_(clock) {}

// Each child object goes before the global it came from. The connection itself closes only after
// this body, when connection_ is destroyed.
WaylandIdleMonitor::~WaylandIdleMonitor() {
    if (extNotification_ != nullptr)
        ext_idle_notification_v1_destroy(extNotification_);
    if (extNotifier_ != nullptr)
        ext_idle_notifier_v1_destroy(extNotifier_);
    if (kdeTimeout_ != nullptr)
        org_kde_kwin_idle_timeout_release(kdeTimeout_);
    if (kdeIdle_ != nullptr)
        org_kde_kwin_idle_destroy(kdeIdle_);
    // The releases reach the compositor before the connection closes; a
    // compositor gone already cannot be told anyway.
    wl_display_flush(connection_->Display());
}

bool WaylandIdleMonitor::Subscribe() {
    // The protocols take the timeout in milliseconds: 1000 for kNoticeAfter.
    const auto timeout = static_cast<std::uint32_t>(kNoticeAfter.count());
    if (protocol_ == Protocol::ExtIdleNotify) {
        static const ext_idle_notification_v1_listener listener = {
            .idled =
                [](void* data, ext_idle_notification_v1*) {
                    static_cast<WaylandIdleMonitor*>(data)->Idled();
                },
            .resumed =
                [](void* data, ext_idle_notification_v1*) {
                    static_cast<WaylandIdleMonitor*>(data)->Resumed();
                },
        };
        // Bind cannot miss here: this branch is chosen only when Open found the ext global.
        extNotifier_ =
            static_cast<ext_idle_notifier_v1*>(connection_->Bind(&ext_idle_notifier_v1_interface));
        extNotification_ =
            ext_idle_notifier_v1_get_idle_notification(extNotifier_, timeout, connection_->Seat());
        ext_idle_notification_v1_add_listener(extNotification_, &listener, this);
    } else {
        static const org_kde_kwin_idle_timeout_listener listener = {
            .idle =
                [](void* data, org_kde_kwin_idle_timeout*) {
                    static_cast<WaylandIdleMonitor*>(data)->Idled();
                },
            .resumed =
                [](void* data, org_kde_kwin_idle_timeout*) {
                    static_cast<WaylandIdleMonitor*>(data)->Resumed();
                },
        };
        kdeIdle_ = static_cast<org_kde_kwin_idle*>(connection_->Bind(&org_kde_kwin_idle_interface));
        kdeTimeout_ = org_kde_kwin_idle_get_idle_timeout(kdeIdle_, connection_->Seat(), timeout);
        org_kde_kwin_idle_timeout_add_listener(kdeTimeout_, &listener, this);
    }
    // A protocol error on the new objects breaks the connection, which makes this roundtrip fail.
    return connection_->Roundtrip(std::chrono::seconds(5));
}

void WaylandIdleMonitor::Idled() {
    // The time is taken when the event is dispatched, not when it was sent, so prompt draining
    // through ConnectionFd keeps the count accurate.
    idleSince_ = clock_.Now();
}

void WaylandIdleMonitor::Resumed() {
    idleSince_.reset();
}

int WaylandIdleMonitor::ConnectionFd() const {
    return connection_->Fd();
}

void WaylandIdleMonitor::DrainEvents() {
    // Once broken, the connection is never dispatched again; broken_ stays set for the monitor's
    // life.
    if (!broken_ && !connection_->DispatchPending())
        broken_ = true;
}

std::optional<std::chrono::milliseconds> WaylandIdleMonitor::IdleTime() {
    DrainEvents();
    if (broken_)
        return std::nullopt;
    // Until the first idle notice, and after each resume, the result is 0.
    if (!idleSince_.has_value())
        return std::chrono::milliseconds{0};
    // For example, an idle notice dispatched at 10 s and a query at 13.5 s give 3500 + 1000 = 4500
    // ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now() - *idleSince_) +
           kNoticeAfter;
}

}  // namespace fav
