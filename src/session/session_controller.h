#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace fav {

struct AppContext;
class IdleWatch;
class ScreenLockWatch;
class frmMain;

// Runs the sessions of one process: the login form, then the main window, and
// after a logout the login form again.
class SessionController final : public QObject {
    Q_OBJECT

public:
    // `endProgram` ends the process's event loop (QCoreApplication::quit in
    // the program; tests record the call instead).
    SessionController(AppContext& context, std::function<void()> endProgram);
    ~SessionController() override;

    // Shows the login form modally; after a successful login derives the
    // session's cipher key and shows the main window, otherwise ends the
    // program. True when a session started. Also called after a logout.
    bool ShowLoginAndMain();

    // The automatic logout: every open dialog closes without saving, the main
    // window unloads for real (settings saved, tray icon gone) and the login
    // form returns in the same process. No message.
    void Logout();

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

private:
    void MainWindowUnloaded();
    void IdleLogoutDue();
    void IdleLogoutWhenQuiet();

    AppContext& context_;
    std::function<void()> endProgram_;
    QPointer<frmMain> main_;
    bool loggingOut_ = false;
    bool idleLogoutQueued_ = false;
    bool endRequested_ = false;
    // The coming logout was not asked for by the user (idle, screen lock),
    // and the login form it shows must not take the keys.
    bool unaskedLogout_ = true;
    bool unaskedLogin_ = false;
};

}  // namespace fav
