#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "app/request_task.h"

namespace fav {

struct AppContext;
class IdleWatch;
class ServiceLogout;
class ScreenLockWatch;
class frmLogin;
class frmMain;

// Why the login form comes back: said on the form, so a user who did not log
// out learns what happened.
enum class LogoutReason {
    User,            // the logout command: nothing to say
    Idle,            // no input for the auto-logout minutes
    ScreenLocked,    // the screen locked or the computer went to sleep
    SessionExpired,  // the service ended the session
    ServiceBack,     // the read-only view's user logs in to the service that is back
};

// Runs the sessions of one process: the login form, then the main window, and
// after a logout the login form again.
class SessionController final : public QObject {
    Q_OBJECT

public:
    // `endProgram` ends the process's event loop (QCoreApplication::quit in
    // the program; tests record the call instead).
    SessionController(AppContext& context, std::function<void()> endProgram);
    ~SessionController() override;

    // Shows the login form (saying `reason`, plain text, when it is
    // not empty); after a successful login derives the session's cipher key
    // and shows the main window, otherwise ends the program. True when a
    // session started, once the form has ended. Also called after a logout.
    Task<bool> ShowLoginAndMain(QString reason = {});

    // The automatic logout: every open dialog closes without saving, the main
    // window unloads for real (settings saved, tray icon gone), the service is
    // told, and the login form returns in the same process, saying why unless
    // the user asked for it.
    void Logout(LogoutReason reason = LogoutReason::User);

    // An answer said the session has ended at the service ("NO SESSION"), to
    // the request of `url`: the window logs out as at the idle limit, and the
    // login form names a change that was refused. Nothing before a login.
    void SessionEndedAtService(const std::string& url);

    // What the login form says for a logout for `reason`, naming the changes
    // the service refused; "" for the user's own logout.
    static QString ReasonText(LogoutReason reason, int idleMinutes,
                              const QStringList& refusedChanges);

    // Logs out when `idle` says the limit is reached: the open dialogs and
    // menus are told to close at once; the logout itself is queued, not run
    // inside the tick, and waits until the main window's requests have ended.
    void WatchIdle(IdleWatch& idle);

    // Logs out in the same way when `lock` tells of a screen lock or sleep
    // and the settings ask for it.
    void WatchScreenLock(ScreenLockWatch& lock);

    // The program is being ended from outside (the desktop session, a task
    // manager): open dialogs close, and a running session unloads for real,
    // saving the settings, before the program ends.
    void EndFromOutside();

    // A later start asked for the program: the main window comes out of the
    // tray or from behind other windows; before a login, the login form does.
    // On Wayland only the later start's `activationToken` lets it come to
    // the front.
    void ShowRunningWindow(const QString& activationToken = QString());

    // True once the program was asked to end from outside: whatever is
    // still on its way (the start-up, a login form) stops instead.
    bool EndRequested() const { return endRequested_; }

    // The main window of the running session, or null.
    frmMain* MainWindow() const;

    // The start-up's requests found the service's address answering, but not
    // as the service: the next login form says so and offers the address.
    void DoubtServiceAddress() { addressDoubted_ = true; }

private:
    // The pattern lists of the service the login form switched to; those of
    // the start were read from the address that proved wrong.
    Task<void> RefetchPatternLists();
    void MainWindowUnloaded();
    void IdleLogoutDue();
    // Queues a logout for `reason` behind the events in hand; a second
    // reason while one is queued keeps the stronger.
    void LogoutDue(LogoutReason reason);
    void IdleLogoutWhenQuiet();

    AppContext& context_;
    std::function<void()> endProgram_;
    QPointer<frmMain> main_;
    QPointer<frmLogin> login_;
    bool loggingOut_ = false;
    bool idleLogoutQueued_ = false;
    bool endRequested_ = false;
    LogoutReason queuedReason_ = LogoutReason::User;
    QStringList refusedChanges_;
    std::unique_ptr<ServiceLogout> serviceLogout_;
    // The login form after a logout the user did not ask for (idle, screen
    // lock, the service's end) drops the keys of its first moment: they may
    // be the end of what the user typed in another program.
    bool unaskedLogin_ = false;
    // The id of the read-only view that is left for the real login, which
    // the login form starts with.
    QString offlineUser_;
    // The user an automatic logout ended, whose id the login form keeps, and
    // the desktop's permission to give that form the focus (Wayland).
    QString loggedOutUser_;
    QString logoutToken_;
    bool addressDoubted_ = false;
};

}  // namespace fav
