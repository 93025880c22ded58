#include "platform/gnome_idle_monitor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace fav {
namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString kInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");
// Longer than between two ticks of a session (500 ms), even on a busy
// machine: a gap this long is a pause, such as the login form's.
constexpr std::chrono::milliseconds kTickPause{1500};

}  // namespace

std::unique_ptr<GnomeIdleMonitor> GnomeIdleMonitor::Open(const QDBusConnection& bus,
                                                         IdleClock& clock) {
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(kService).value())
        return nullptr;
    std::unique_ptr<GnomeIdleMonitor> monitor(new GnomeIdleMonitor(bus, clock));
    // The first answer is waited for (briefly), so the first ticks have one.
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetIdletime"));
    const QDBusMessage reply = monitor->bus_.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return nullptr;
    monitor->answer_ = std::chrono::milliseconds(reply.arguments().at(0).toULongLong());
    monitor->answeredAt_ = clock.Now();
    return monitor;
}

GnomeIdleMonitor::GnomeIdleMonitor(const QDBusConnection& bus, IdleClock& clock)
    : bus_(bus), clock_(clock) {}

std::optional<std::chrono::milliseconds> GnomeIdleMonitor::IdleTime() {
    const IdleClock::TimePoint now = clock_.Now();
    if (lastTick_.has_value() && now - *lastTick_ > kTickPause)
        countsFrom_ = now;
    lastTick_ = now;
    Ask();
    if (!answer_.has_value() || askedAt_ < countsFrom_)
        return std::nullopt;
    return *answer_ +
           std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now() - answeredAt_);
}

bool GnomeIdleMonitor::Asking() {
    return pending_ != nullptr && answer_.has_value() && askedAt_ < countsFrom_;
}

void GnomeIdleMonitor::Ask() {
    if (pending_ != nullptr)
        return;  // one question at a time; the last answer stands meanwhile
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetIdletime"));
    pending_ = new QDBusPendingCallWatcher(bus_.asyncCall(call, 2000), this);
    connect(pending_, &QDBusPendingCallWatcher::finished, this,
            [this, asked = clock_.Now()](QDBusPendingCallWatcher* watcher) {
                const QDBusPendingReply<quint64> reply = *watcher;
                if (reply.isValid()) {
                    answer_ = std::chrono::milliseconds(reply.value());
                    answeredAt_ = clock_.Now();
                    askedAt_ = asked;
                } else {
                    // Mutter gone: no count, so the check runs on from the
                    // last activity it saw.
                    answer_.reset();
                }
                watcher->deleteLater();
                pending_ = nullptr;
            });
}

}  // namespace fav
