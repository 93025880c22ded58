#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace fav {

// Tells when the screen locks or the computer is about to sleep: the
// screen savers' ActiveChanged on the session bus (org.freedesktop.ScreenSaver
// as KDE and others offer it, org.gnome.ScreenSaver), and logind's Lock for
// this session and PrepareForSleep on the system bus. A bus that is missing
// is skipped; the log says which were heard.
class ScreenLockWatch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScreenLockWatch)

public:
    ScreenLockWatch(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                    QObject* parent = nullptr);

signals:
    // The screen locked or the computer goes to sleep.
    void Locking();

private slots:
    // D-Bus signals reach only slots named by their signature.
    void ScreenSaverActiveChanged(bool active);
    void SessionLock();
    void PrepareForSleep(bool start);

private:
    void WatchOwnLogindSession();

    QDBusConnection session_;
    QDBusConnection system_;
};

}  // namespace fav
