#pragma once

#include <QDBusConnection>
#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

#include "app_core/idle_check.h"

class QDBusPendingCallWatcher;

namespace fav {

// GNOME's own count of the time without input, over the session bus
// (org.gnome.Mutter.IdleMonitor, GetIdletime): mutter sees every input of the
// desktop. Each tick sends one question and answers with the last answer
// come back, so a slow bus never holds the window.
class GnomeIdleMonitor final : public QObject, public DesktopIdleTime {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GnomeIdleMonitor)

public:
    // Null when nobody on `bus` offers the idle monitor.
    static std::unique_ptr<GnomeIdleMonitor> Open(const QDBusConnection& bus, IdleClock& clock);

    std::optional<std::chrono::milliseconds> IdleTime() override;
    bool Asking() override;

private:
    GnomeIdleMonitor(const QDBusConnection& bus, IdleClock& clock);
    void Ask();

    QDBusConnection bus_;
    IdleClock& clock_;
    QDBusPendingCallWatcher* pending_ = nullptr;
    // The last answer and when it came: the idle time grows on from there
    // until the next answer.
    std::optional<std::chrono::milliseconds> answer_;
    IdleClock::TimePoint answeredAt_{0};
    // When the answer's question was asked, and since when answers count:
    // after a pause of the ticks (no session between a logout and the next
    // login) only a question asked after it tells of the input in between.
    IdleClock::TimePoint askedAt_{0};
    IdleClock::TimePoint countsFrom_{0};
    std::optional<IdleClock::TimePoint> lastTick_;
};

}  // namespace fav
