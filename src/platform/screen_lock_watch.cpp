#include "platform/screen_lock_watch.h"

#include <unistd.h>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace fav {
namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");

}  // namespace

ScreenLockWatch::ScreenLockWatch(const QDBusConnection& sessionBus,
                                 const QDBusConnection& systemBus, QObject* parent)
    : QObject(parent), session_(sessionBus), system_(systemBus) {
    if (session_.isConnected()) {
        // Any sender: the screen saver is whichever program the desktop runs.
        // A program of this user that fakes the signal can only log us out.
        const std::pair<const char*, const char*> savers[] = {
            {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
            {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
            {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
        };
        for (const auto& [path, interface] : savers) {
            session_.connect(QString(), QLatin1String(path), QLatin1String(interface),
                             QStringLiteral("ActiveChanged"), this,
                             SLOT(ScreenSaverActiveChanged(bool)));
        }
    }
    if (system_.isConnected()) {
        system_.connect(kLogin1, kLogin1Path, QStringLiteral("org.freedesktop.login1.Manager"),
                        QStringLiteral("PrepareForSleep"), this, SLOT(PrepareForSleep(bool)));
        WatchOwnLogindSession();
    }
}

void ScreenLockWatch::WatchOwnLogindSession() {
    // Lock comes on the object of one session: this program's own.
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLogin1, kLogin1Path, QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("GetSessionByPID"));
    call << static_cast<quint32>(::getpid());
    auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                finished->deleteLater();
                if (!reply.isValid()) {
                    // Not in a logind session (a test, a container): the
                    // screen savers and the sleep signal still count.
                    qInfo("favorite: no logind session to watch for Lock: %s",
                          qPrintable(reply.error().message()));
                    return;
                }
                system_.connect(kLogin1, reply.value().path(),
                                QStringLiteral("org.freedesktop.login1.Session"),
                                QStringLiteral("Lock"), this, SLOT(SessionLock()));
            });
}

void ScreenLockWatch::ScreenSaverActiveChanged(bool active) {
    if (active)
        emit Locking();
}

void ScreenLockWatch::SessionLock() {
    emit Locking();
}

void ScreenLockWatch::PrepareForSleep(bool start) {
    if (start)
        emit Locking();
}

}  // namespace fav
