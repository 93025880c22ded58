#include "session/startup.h"

#include <QDialog>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <memory>
#include <optional>

#include "app/form_controls.h"
#include "app/frm_service_address.h"
#include "app/prompts.h"
#include "app/request_task.h"
#include "app/window_helpers.h"
#include "app_core/lock_logout.h"
#include "app_core/offline_setting.h"
#include "app_core/settings.h"
#include "app_core/settings_codec.h"
#include "app_core/settings_folder.h"
#include "app_core/startup_rules.h"
#include "platform/single_instance.h"
#include "platform/single_instance_channel.h"
#include "platform/updater.h"
#include "service/answer_source.h"
#include "service/operations.h"
#include "service/session_state.h"
#include "session/session_controller.h"
#include "session/startup_splash.h"
#include "system/autostart_entry.h"

namespace fav {
namespace {

constexpr const char* kUpdaterMissingMessage =
    "새 버전이 있지만 업데이트 프로그램을 실행할 수 없습니다. 지금 버전으로 시작합니다.";

constexpr const char* kAlreadyRunningMessage = "즐겨찾기가 이미 실행되어 있습니다";
constexpr const char* kNotInFrontMessage =
    "즐겨찾기가 이미 실행되어 있습니다. 이 데스크톱이 창을 앞으로 가져오도록 허락하지 않아, "
    "실행 중인 창은 작업 표시줄이나 트레이에서 열어 주세요.";

}  // namespace

ClientProgram::ClientProgram(StartupInputs inputs, Prompts& prompts, ShellOpener& shell)
    : inputs_(std::move(inputs)) {
    autostart_ = std::make_unique<AutostartEntry>(inputs_.autostartFile, inputs_.programFile);
    context_.prompts = &prompts;
    context_.shell = &shell;
    context_.autostart = autostart_.get();
    sessions_ = std::make_unique<SessionController>(context_, inputs_.endProgram);
    // The one place every answer passes: a 401 from any request ends the
    // session on the window's thread, whichever command sent it.
    context_.transport = inputs_.transport;
    context_.transport.onSessionEnded =
        [controller = QPointer<SessionController>(sessions_.get())](const std::string& url) {
            QMetaObject::invokeMethod(
                controller.data(),
                [controller, url] {
                    if (controller)
                        controller->SessionEndedAtService(url);
                },
                Qt::QueuedConnection);
        };
    context_.service = JobServiceClient(inputs_.serviceBaseUrl, context_.transport);
}

ClientProgram::~ClientProgram() = default;

Task<ClientProgram::Instance> ClientProgram::OtherInstanceRuns(
    const std::filesystem::path& settingsFolder) {
    const auto lockFile = settingsFolder / "favorite.lock";
    instance_ = std::make_unique<SingleInstanceLock>(QString::fromStdString(lockFile.string()));
    QString noChannel;
    const QString channelPath = SingleInstanceChannel::PathFor(
        QString::fromStdString(settingsFolder.string()),
        QString::fromStdString(inputs_.runtimeFolder.string()), &noChannel);
    switch (instance_->TryAcquire()) {
        case SingleInstanceLock::Result::Acquired:
            // Later starts find this instance here and get its window shown.
            if (channelPath.isEmpty()) {
                qWarning("favorite: later starts cannot reach this instance: %s",
                         qPrintable(noChannel));
                co_return Instance::Alone;
            }
            channel_ = std::make_unique<SingleInstanceChannel>();
            QObject::connect(channel_.get(), &SingleInstanceChannel::ShowRequested, sessions_.get(),
                             &SessionController::ShowRunningWindow);
            channel_->Listen(channelPath);
            co_return Instance::Alone;
        case SingleInstanceLock::Result::HeldByAnother: {
            // The running window, maybe hidden in the tray, comes to the
            // front; an instance too old to listen only goes unseen. On
            // Wayland only with a token: the compositor lets no program
            // bring its own window forward unasked.
            const bool wayland = static_cast<bool>(inputs_.launcherToken);
            std::string token = wayland ? inputs_.launcherToken() : "";
            qInfo("favorite: another instance runs%s",
                  !wayland        ? ""
                  : token.empty() ? "; no launcher's activation token: the message first"
                                  : "; handing on the launcher's activation token");
            // Whether the compositor gives the message the focus decides
            // whether the user's answer can hand it on.
            QObject focusNotes;
            QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &focusNotes,
                             [](QWindow* window) {
                                 qInfo("favorite: the second start's window %s the focus",
                                       window != nullptr ? "has" : "lost");
                             });
            bool told = false;
            std::optional<bool> answered;
            const auto askToShow = [&channelPath, &token] {
                return SingleInstanceChannel::AskToShow(channelPath, QString::fromStdString(token));
            };
            if (wayland && token.empty()) {
                // No launcher's permission: the user's answer to the message
                // is the input the compositor wants before it lets the focus
                // pass on. mutter lets it pass only while the window that
                // asked still has it, so the running window is asked to come
                // forward before the message goes.
                // The start goes on once the box has closed, however it
                // closes.
                AnswerAwaiter<MessageClosed> closed(
                    nullptr,
                    [this, &token, &answered, &askToShow](Prompts::Answered<MessageClosed> goOn) {
                        context_.prompts->OpenMessage(
                            nullptr, Ko(kAlreadyRunningMessage), MessageIcon::Exclamation,
                            [this, &token, &answered, &askToShow, goOn](
                                QWidget* box, const Prompts::CloseBox& closeBox) {
                                qInfo("favorite: the message answered");
                                const Prompts::CloseBox close = [closeBox, goOn] {
                                    closeBox();
                                    goOn(MessageClosed{});
                                };
                                if (auto* dialog = qobject_cast<QDialog*>(box))
                                    QObject::connect(dialog, &QDialog::finished, dialog,
                                                     [goOn] { goOn(MessageClosed{}); });
                                if (box != nullptr && inputs_.tokenFrom)
                                    token = inputs_.tokenFrom(box);
                                if (token.empty()) {
                                    close();
                                    return;
                                }
                                answered = askToShow();
                                // The box keeps the focus until the compositor has
                                // passed it on; it closes then.
                                if (*answered && inputs_.letFocusPass)
                                    inputs_.letFocusPass(box, close);
                                else
                                    close();
                            });
                    });
                co_await closed;
                told = true;
                if (token.empty() && inputs_.askedToken)
                    token = inputs_.askedToken();
            }
            if (!answered.has_value())
                answered = askToShow();
            if (!*answered) {
                qWarning("favorite: the running instance did not answer");
                co_return told ? Instance::OtherShownTold : Instance::OtherUnreached;
            }
            if (wayland && token.empty())
                co_return Instance::OtherNotInFront;
            co_return told ? Instance::OtherShownTold : Instance::OtherShown;
        }
        case SingleInstanceLock::Result::Failed:
            break;
    }
    // Without a lock file (a folder we may not write) no second instance can
    // be told apart; running beats refusing to start at all.
    qWarning("favorite: no instance lock at %s: %s", lockFile.c_str(),
             qPrintable(instance_->ErrorText()));
    co_return Instance::Alone;
}

Task<StartupOutcome> ClientProgram::Start() {
    SessionState& session = Session();
    session.AppVersion = BuildAppVersion();

    const SettingsFolder folder = ResolveSettingsFolder(inputs_.programFolder);
    if (!folder.error.empty())
        qWarning("favorite: %s", folder.error.c_str());
    context_.settingsFile = folder.path / kSettingsFileName;

    Task<Instance> instances = OtherInstanceRuns(folder.path);
    if (const Instance other = co_await instances; other != Instance::Alone) {
        // Without the desktop's permission the window may stay behind
        // others: the message says where to find it instead, and the start
        // ends once it was read.
        // Off Wayland the running window has come forward by itself: a
        // message needing 확인 would only stand in its way.
        if (other == Instance::OtherShown && !inputs_.launcherToken) {
            qInfo("favorite: the running instance shows its window");
            co_return StartupOutcome::AlreadyRunning;
        }
        if (other != Instance::OtherShownTold) {
            auto told = context_.prompts->Tell(nullptr,
                                               other == Instance::OtherNotInFront
                                                   ? Ko(kNotInFrontMessage)
                                                   : Ko(kAlreadyRunningMessage),
                                               MessageIcon::Exclamation);
            co_await told;
        }
        co_return StartupOutcome::AlreadyRunning;
    }

    // The start-up requests can take seconds when the service is slow to
    // answer: they run on transfer threads, and a splash tells why. Its
    // cancel gives them up. None depends on another, so the pattern lists
    // are asked beside the update check (one round trip, not four); a
    // hand-over to the updater leaves their answers unused.
    auto splash = std::make_unique<StartupSplash>();
    RequestOptions options;
    options.resumesOnCancel = true;
    auto checking = AskService(
        sessions_.get(), context_.service,
        [commandLine = JoinCommandLine(inputs_.arguments),
         version = session.AppVersion](const ServiceClient& service) {
            if (SkipsUpdateCheck(commandLine))
                return std::make_pair(UpdateAction::Continue, AnswerSource::Service);
            const std::string answer = service.GetFile(kVersionFile);
            return std::make_pair(DecideUpdate(answer, version), SourceOfVersionAnswer(answer));
        },
        options);
    auto fetching = AskService(
        sessions_.get(), context_.service,
        [](const ServiceClient& service) {
            SessionState lists;
            FetchPatternLists(service, lists);
            return lists;
        },
        options);
    const auto [update, versionSource] = co_await checking;
    if (sessions_->EndRequested())
        co_return StartupOutcome::EndedFromOutside;
    if (splash->Cancelled())
        co_return StartupOutcome::StartCancelled;
    if (update == UpdateAction::StartUpdater) {
        if (StartUpdater(UpdaterPath(inputs_.programFolder)))
            co_return StartupOutcome::UpdaterStarted;
        // A missing or broken updater must not keep the program from ever
        // starting: the user hears of the new version and goes on with this one.
        splash->hide();
        auto told =
            context_.prompts->Tell(nullptr, Ko(kUpdaterMissingMessage), MessageIcon::Exclamation);
        co_await told;
        // A termination signal closes the box like its OK button; the
        // program ends here instead of going on to the login.
        if (sessions_->EndRequested())
            co_return StartupOutcome::EndedFromOutside;
    }

    const SettingsFileResult loaded = LoadSettings(context_.settingsFile, Settings());
    if (!loaded.ok)
        qWarning("favorite: settings not read, defaults in force: %s", loaded.error.c_str());
    context_.logoutOnLock = LoadLockLogout(folder.path / kLockLogoutFileName);
    context_.keepOfflineCopy = LoadOfflineStore(folder.path / kOfflineSettingFileName);

    SessionState lists = co_await fetching;
    if (sessions_->EndRequested())
        co_return StartupOutcome::EndedFromOutside;
    if (splash->Cancelled())
        co_return StartupOutcome::StartCancelled;
    // A service that cannot be reached at all may be the wrong address: a
    // user who never set one gets to correct it here, where no session has
    // begun and the new address can be used at once. (Only where the
    // program keeps its choice, and FAVORITE_SERVICE_URL does not decide.)
    if (context_.service.LastCallUnreached() && !context_.serviceAddress.file.empty() &&
        !context_.serviceAddress.fromEnvironment) {
        splash.reset();
        const OwnedDialog<frmServiceAddress> asking(context_);
        auto answering = ShowDialog(*asking, nullptr);
        // Awaited alone: GCC 12 mishandles temporaries beside a co_await in
        // one expression.
        const int answer = co_await answering;
        const bool changed = answer == QDialog::Accepted && !asking->ChosenAddress().empty() &&
                             asking->ChosenAddress() != context_.service.BaseUrl();
        if (sessions_->EndRequested())
            co_return StartupOutcome::EndedFromOutside;
        if (changed) {
            context_.service = JobServiceClient(asking->ChosenAddress(), inputs_.transport);
            splash = std::make_unique<StartupSplash>();
            auto again = AskService(
                sessions_.get(), context_.service,
                [](const ServiceClient& service) {
                    SessionState fetched;
                    FetchPatternLists(service, fetched);
                    return fetched;
                },
                options);
            lists = co_await again;
            if (sessions_->EndRequested())
                co_return StartupOutcome::EndedFromOutside;
            if (splash->Cancelled())
                co_return StartupOutcome::StartCancelled;
        }
    }
    if ((versionSource == AnswerSource::NotTheService || PatternListsArePages(lists)) &&
        !context_.service.LastCallUnreached()) {
        // What a wrong address answered is no pattern list; the login form
        // says the address is wrong and offers to correct it.
        qWarning("favorite: %s answers, but not as the service",
                 context_.service.BaseUrl().c_str());
        lists = SessionState();
        sessions_->DoubtServiceAddress();
    }
    session.PwdPatterns = lists.PwdPatterns;
    session.IdPatterns = lists.IdPatterns;
    session.LoginPatterns = lists.LoginPatterns;
    splash.reset();

    Task<bool> login = sessions_->ShowLoginAndMain();
    co_return co_await login ? StartupOutcome::SessionStarted : StartupOutcome::LoginCancelled;
}

}  // namespace fav
