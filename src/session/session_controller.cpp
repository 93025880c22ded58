#include "session/session_controller.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/frm_login.h"
#include "app/idle_watch.h"
#include "app/lists_ahead.h"
#include "app/open_dialogs.h"
#include "app/request.h"
#include "app/unasked_show.h"
#include "main/frm_main.h"
#include "platform/screen_lock_watch.h"
#include "platform/window_activation.h"
#include "service/cipher.h"
#include "service/session_state.h"

namespace fav {

SessionController::SessionController(AppContext& context, std::function<void()> endProgram)
    : context_(context), endProgram_(std::move(endProgram)) {}

SessionController::~SessionController() {
    delete main_.data();
}

frmMain* SessionController::MainWindow() const {
    return main_.data();
}

bool SessionController::ShowLoginAndMain() {
    SessionState& session = Session();
    session.IsLoggedIn = false;
    session.CurrentUserId.clear();
    if (endRequested_) {
        endProgram_();
        return false;
    }
    std::unique_ptr<ListsAhead> lists;
    {
        frmLogin login(context_);
        login.ReadListsAhead();
        // After an automatic logout the user may be typing elsewhere.
        if (std::exchange(unaskedLogin_, false))
            KeepKeysOutUntilAsked(&login);
        login.exec();
        lists = login.TakeListsAhead();
    }
    if (!session.IsLoggedIn) {
        endProgram_();
        return false;
    }
    session.SessionCipherKey = DeriveSessionKey(session.CurrentUserId);
    main_ = new frmMain(context_);
    main_->UseListsAhead(std::move(lists));
    connect(main_.data(), &frmMain::Unloaded, this, &SessionController::MainWindowUnloaded);
    // The user's logout runs exactly as the idle one: the command may come
    // from a menu's own loop, so it waits for that to return.
    connect(main_.data(), &frmMain::LogoutRequested, this, [this] {
        unaskedLogout_ = false;
        IdleLogoutDue();
    });
    main_->ShowAsStored();
    return true;
}

void SessionController::Logout() {
    if (main_ == nullptr)
        return;
    CloseOpenDialogs();
    loggingOut_ = true;
    main_->AutoLogout = true;
    main_->close();
    loggingOut_ = false;
    unaskedLogin_ = std::exchange(unaskedLogout_, true);
    ShowLoginAndMain();
}

void SessionController::WatchIdle(IdleWatch& idle) {
    connect(&idle, &IdleWatch::LogoutDue, this, &SessionController::IdleLogoutDue);
}

void SessionController::WatchScreenLock(ScreenLockWatch& lock) {
    connect(&lock, &ScreenLockWatch::Locking, this, [this] {
        if (context_.logoutOnLock)
            IdleLogoutDue();
    });
}

void SessionController::IdleLogoutDue() {
    if (main_ == nullptr || idleLogoutQueued_)
        return;
    // The tick may run inside a dialog's loop (the settings window, a message
    // box). Closing the dialogs asks those loops to end; the logout is queued
    // behind the events in hand rather than run here, inside the loop.
    CloseOpenDialogs();
    idleLogoutQueued_ = true;
    QTimer::singleShot(0, this, &SessionController::IdleLogoutWhenQuiet);
}

void SessionController::IdleLogoutWhenQuiet() {
    if (main_ == nullptr) {
        idleLogoutQueued_ = false;
        return;
    }
    // A change on its way is let finish (each request has its total limit),
    // so the service and the tree agree when the session ends, and no
    // command goes on after the logout. The answer may start another
    // request (a reload after a move): the logout waits for that too.
    RequestTracker& requests = main_->Requests();
    if (requests.Busy()) {
        connect(&requests, &RequestTracker::Idle, this, &SessionController::IdleLogoutWhenQuiet,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    idleLogoutQueued_ = false;
    Logout();
}

void SessionController::EndFromOutside() {
    // Before the event loop runs (a start-up message, the splash) ending the
    // loop does nothing: the start-up reads this flag and stops.
    endRequested_ = true;
    // The start-up's requests give up at once; it then reads the flag.
    // Guarded before the first is abandoned: abandoning one may delete another.
    std::vector<QPointer<Request>> requests;
    for (Request* request : findChildren<Request*>(QString(), Qt::FindDirectChildrenOnly))
        requests.emplace_back(request);
    for (const QPointer<Request>& request : requests) {
        if (request)
            request->Abandon();
    }
    // A modal dialog (the login form, the settings window) runs its own event
    // loop; it closes first, as if cancelled.
    bool closedADialog = false;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (!modal->close())
            break;
        closedADialog = true;
    }
    if (main_ != nullptr) {
        main_->AutoLogout = true;
        main_->close();  // the real unload ends the program
        return;
    }
    // Without a session the only dialog is the login form, and its closing
    // already ends the program.
    if (!closedADialog)
        endProgram_();
}

void SessionController::ShowRunningWindow(const QString& activationToken) {
    QWidget* front = main_.data();
    if (main_ != nullptr)
        main_->mnuOpen_Click();
    // A dialog over the window (or the login form alone) is what the user
    // has to answer first.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
        front = modal;
    }
    // Wayland ignores raise() and activateWindow() from the program itself.
    ActivateWithToken(front, activationToken);
}

void SessionController::MainWindowUnloaded() {
    if (main_ != nullptr)
        main_->deleteLater();
    main_ = nullptr;
    // No window stays open after a real unload, so the program ends, unless
    // a logout is about to show the login form again.
    if (!loggingOut_)
        endProgram_();
}

}  // namespace fav
