#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

namespace fav {

struct AppContext;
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

    // The automatic logout: the main window unloads for real (settings saved)
    // and the login form returns in the same process.
    void Logout();

    // The program is being ended from outside (the desktop session, a task
    // manager): open dialogs close, and a running session unloads for real,
    // saving the settings, before the program ends.
    void EndFromOutside();

    // The main window of the running session, or null.
    frmMain* MainWindow() const;

private:
    void MainWindowUnloaded();

    AppContext& context_;
    std::function<void()> endProgram_;
    QPointer<frmMain> main_;
    bool loggingOut_ = false;
};

}  // namespace fav
