#include "session/session_controller.h"

#include <QApplication>
#include <QDrag>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/connection_warmth.h"
#include "app/form_controls.h"
#include "app/frm_login.h"
#include "app/idle_watch.h"
#include "app/lists_ahead.h"
#include "app/open_dialogs.h"
#include "app/request.h"
#include "app/unasked_show.h"
#include "app/window_helpers.h"
#include "app_core/settings.h"
#include "app_core/startup_rules.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "main/offline_view.h"
#include "model/offline_copy.h"
#include "model/offline_lists.h"
#include "platform/screen_lock_watch.h"
#include "platform/window_activation.h"
#include "service/cipher.h"
#include "service/operations.h"
#include "service/session_state.h"
#include "session/service_logout.h"
#include "vault/protection_keys.h"

namespace fav {

namespace {

// The changes a user makes, as the login form names one the service refused.
const char* ChangeName(Op op) {
    switch (op) {
        case Op::AddCategory:
            return "카테고리 추가";
        case Op::RenameCategory:
            return "카테고리 이름 변경";
        case Op::RemoveCategory:
            return "카테고리 삭제";
        case Op::FavoriteFolderAdd:
            return "폴더 추가";
        case Op::FavoriteSiteAdd:
            return "사이트 추가";
        case Op::FavoriteSiteEdit:
            return "사이트 수정";
        case Op::FavoriteRename:
            return "이름 변경";
        case Op::FavoriteRemove:
            return "삭제";
        case Op::FavoriteMove:
        case Op::FavoriteSetPos:
            return "위치 이동";
        case Op::FavoriteMoveTo:
            return "다른 카테고리로 이동";
        case Op::SetFolderOpen:
        case Op::SetFolderClose:
            return "폴더 펼침 상태";
        case Op::FavoriteSetSortno:
            return "가져오기 순서";
        case Op::FavoriteBulkAdd:
            return "여러 항목 추가";
        default:
            return nullptr;  // a read: nothing was lost
    }
}

// For the log: why a session ended.
const char* LogoutReasonName(LogoutReason reason) {
    switch (reason) {
        case LogoutReason::User:
            return "the user's command";
        case LogoutReason::Idle:
            return "idle";
        case LogoutReason::ScreenLocked:
            return "the screen locked";
        case LogoutReason::SessionExpired:
            return "the service ended the session";
        case LogoutReason::ServiceBack:
            return "the service is back";
    }
    return "?";
}

const char* ChangeNameOfUrl(const std::string& url) {
    std::string_view path = std::string_view(url).substr(0, url.find('?'));
    path.remove_prefix(std::min(path.size(), path.rfind('/') + 1));
    const OperationSpec* operation = FindOperation(path);
    return operation != nullptr ? ChangeName(operation->op) : nullptr;
}

}  // namespace

SessionController::SessionController(AppContext& context, std::function<void()> endProgram)
    : context_(context),
      endProgram_(std::move(endProgram)),
      serviceLogout_(std::make_unique<ServiceLogout>()) {}

SessionController::~SessionController() {
    delete login_.data();
    delete main_.data();
}

QString SessionController::ReasonText(LogoutReason reason, int idleMinutes,
                                      const QStringList& refusedChanges) {
    QString text;
    switch (reason) {
        case LogoutReason::User:
            return {};
        case LogoutReason::Idle:
            text = Ko("%1분 동안 사용하지 않아 로그아웃되었습니다. 다시 로그인해 주세요.")
                       .arg(idleMinutes);
            break;
        case LogoutReason::ScreenLocked:
            text = Ko("화면이 잠겨 로그아웃되었습니다. 다시 로그인해 주세요.");
            break;
        case LogoutReason::SessionExpired:
            text = Ko("로그인이 만료되었습니다. 다시 로그인해 주세요.");
            break;
        case LogoutReason::ServiceBack:
            return Ko(
                "서비스에 다시 연결할 수 있습니다. 로그인하면 서비스에서 목록을 다시 "
                "불러옵니다.");
    }
    if (!refusedChanges.isEmpty())
        text += "\n" + Ko("저장되지 않은 변경: ") + refusedChanges.join(Ko(", "));
    return text;
}

frmMain* SessionController::MainWindow() const {
    return main_.data();
}

Task<bool> SessionController::ShowLoginAndMain(QString reason) {
    SessionState& session = Session();
    session.IsLoggedIn = false;
    session.CurrentUserId.clear();
    // The protection password's keys belong to the session that asked for
    // them; the guarded memory is wiped as the last holder lets go.
    SessionProtectionKeys().Clear();
    if (endRequested_) {
        endProgram_();
        co_return false;
    }
    std::unique_ptr<ListsAhead> lists;
    std::shared_ptr<const OfflineLists> offline;
    const std::string addressBefore = context_.service.BaseUrl();
    {
        // Shown, not run: the program's one loop goes on under the form, and
        // the session goes on from its end. The controller's going takes the
        // form along and ends this command.
        const OwnedDialog<frmLogin> login(context_);
        login_ = login.get();
        login->ReadListsAhead();
        // The login then goes on the start-up's connection, however long
        // the user takes to type.
        new ConnectionWarmth(login.get(), context_.service);
        login->ShowReason(reason);
        if (!offlineUser_.isEmpty())
            login->PrefillId(std::exchange(offlineUser_, QString()));
        if (std::exchange(addressDoubted_, false))
            login->ShowWrongAddress();
        // After an automatic logout the user comes back to the form that
        // waits with the id, and types the password without a click; what
        // arrives at the very showing may still be meant for another program.
        const bool unasked = std::exchange(unaskedLogin_, false);
        if (unasked) {
            DropFirstKeysOf(login.get());
            if (!loggedOutUser_.isEmpty())
                login->PrefillId(loggedOutUser_);
        }
        loggedOutUser_.clear();
        AnswerAwaiter<int> ended(this, [form = QPointer<frmLogin>(login.get()), unasked,
                                        token = std::exchange(logoutToken_, QString())](
                                           std::function<void(int)> answered) {
            if (form == nullptr)
                return;
            QObject::connect(form, &QDialog::finished, form, std::move(answered),
                             Qt::SingleShotConnection);
            form->setWindowModality(Qt::ApplicationModal);
            form->show();
            if (unasked) {
                // The desktop is asked for the focus; Wayland grants it
                // only with the token the main window got before it went.
                form->raise();
                form->activateWindow();
                ActivateWithToken(form, token);
            }
        });
        co_await ended;
        lists = login->TakeListsAhead();
        offline = login->TakeOfflineCopy();
    }
    if (!session.IsLoggedIn) {
        endProgram_();
        co_return false;
    }
    qInfo("favorite: a session began%s", offline ? " on the local copy" : "");
    if (context_.service.BaseUrl() != addressBefore)
        Detach(RefetchPatternLists());
    session.SessionCipherKey = DeriveSessionKey(session.CurrentUserId);
    main_ = new frmMain(context_);
    main_->UseListsAhead(std::move(lists));
    if (offline) {
        main_->UseOfflineCopy(std::move(offline));
        connect(main_->Offline(), &OfflineView::RealLoginRequested, this, [this] {
            offlineUser_ = QString::fromStdString(Session().CurrentUserId);
            LogoutDue(LogoutReason::ServiceBack);
        });
    }
    connect(main_.data(), &frmMain::Unloaded, this, &SessionController::MainWindowUnloaded);
    // The user's logout runs exactly as the idle one: the command may come
    // from a menu's own loop, so it waits for that to return.
    connect(main_.data(), &frmMain::LogoutRequested, this,
            [this] { LogoutDue(LogoutReason::User); });
    main_->ShowAsStored();
    co_return true;
}

Task<void> SessionController::RefetchPatternLists() {
    auto fetching = AskService(this, context_.service, [](const ServiceClient& service) {
        SessionState lists;
        FetchPatternLists(service, lists);
        return lists;
    });
    const SessionState lists = co_await fetching;
    Session().PwdPatterns = lists.PwdPatterns;
    Session().IdPatterns = lists.IdPatterns;
    Session().LoginPatterns = lists.LoginPatterns;
}

void SessionController::Logout(LogoutReason reason) {
    if (main_ == nullptr)
        return;
    qInfo("favorite: logging out: %s", LogoutReasonName(reason));
    const bool unasked = reason != LogoutReason::User && reason != LogoutReason::ServiceBack;
    if (unasked) {
        loggedOutUser_ = QString::fromStdString(Session().CurrentUserId);
        // Asked while the main window is still there: on Wayland it lets the
        // login form take the focus the main window had.
        if (main_->isVisible())
            logoutToken_ = ActivationTokenFrom(main_);
    }
    CloseOpenDialogs();
    loggingOut_ = true;
    main_->AutoLogout = true;
    main_->close();
    loggingOut_ = false;
    unaskedLogin_ = unasked;
    const QString text = ReasonText(reason, Settings().AutoLogoutTime, refusedChanges_);
    refusedChanges_.clear();
    Detach(ShowLoginAndMain(text));
}

void SessionController::SessionEndedAtService(const std::string& url) {
    if (main_ == nullptr)
        return;  // a login form's own requests, or a window already gone
    if (const char* change = ChangeNameOfUrl(url)) {
        const QString name = Ko(change);
        if (!refusedChanges_.contains(name))
            refusedChanges_.append(name);
    }
    LogoutDue(LogoutReason::SessionExpired);
}

void SessionController::WatchIdle(IdleWatch& idle) {
    connect(&idle, &IdleWatch::LogoutDue, this, &SessionController::IdleLogoutDue);
}

void SessionController::WatchScreenLock(ScreenLockWatch& lock) {
    connect(&lock, &ScreenLockWatch::Locking, this, [this] {
        if (context_.logoutOnLock)
            LogoutDue(LogoutReason::ScreenLocked);
    });
}

void SessionController::IdleLogoutDue() {
    LogoutDue(LogoutReason::Idle);
}

void SessionController::LogoutDue(LogoutReason reason) {
    if (main_ == nullptr)
        return;
    // The service's word is the one the user must hear; the idle one next.
    if (static_cast<int>(reason) > static_cast<int>(queuedReason_))
        queuedReason_ = reason;
    if (idleLogoutQueued_)
        return;
    // The dialogs close as cancelled (their commands see the cancel while
    // the window still stands), a drag of the tree is given up, and the
    // logout is queued behind the events in hand rather than run here,
    // inside whatever handler told of the end.
    CloseOpenDialogs();
    QDrag::cancel();
    idleLogoutQueued_ = true;
    QTimer::singleShot(0, this, &SessionController::IdleLogoutWhenQuiet);
}

void SessionController::IdleLogoutWhenQuiet() {
    if (main_ == nullptr) {
        idleLogoutQueued_ = false;
        queuedReason_ = LogoutReason::User;
        return;
    }
    // A change on its way is let finish (each request has its total limit),
    // so the service and the tree agree when the session ends, and no
    // command goes on after the logout. The answer may start another
    // request (a reload after a move): the logout waits for that too.
    // A drag runs Qt's own loop under the tree's handler: the window goes
    // only once that loop has returned.
    if (auto* tree = main_->findChild<FavoritesTreeView*>(); tree != nullptr && tree->Dragging()) {
        QDrag::cancel();
        connect(tree, &FavoritesTreeView::DragEnded, this, &SessionController::IdleLogoutWhenQuiet,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    RequestTracker& requests = main_->Requests();
    if (requests.Busy()) {
        connect(&requests, &RequestTracker::Idle, this, &SessionController::IdleLogoutWhenQuiet,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    idleLogoutQueued_ = false;
    const LogoutReason reason = queuedReason_;
    queuedReason_ = LogoutReason::User;
    Logout(reason);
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
    // A logout, an idle one, the end of the program: the session ends at the
    // service too, and its cookie goes from this side before the next login.
    serviceLogout_->Send(context_.transport, context_.service.BaseUrl(), Session().CurrentUserId);
    SessionProtectionKeys().Clear();
    // "이 컴퓨터에 저장 안 함": no copy stays behind the session. The keeper
    // went with the session's secrets, so no write can bring it back.
    if (!context_.keepOfflineCopy && !Session().CurrentUserId.empty()) {
        const std::string failed =
            RemoveCopyFile(OfflineCopyFileOf(context_, Session().CurrentUserId));
        if (!failed.empty())
            qWarning("favorite: the local copy not removed: %s", failed.c_str());
    }
    // No window stays open after a real unload, so the program ends, unless
    // a logout is about to show the login form again.
    if (!loggingOut_)
        endProgram_();
}

}  // namespace fav
