/*
 * Turns the account's site-password protection on, changes it, or turns it off. After the user
 * confirms, the current protection password is proven, and a new key is derived when protection
 * goes on. The service's protection check is updated before any stored value changes. Then every
 * category's sites are read, a reseal plan is made, and the user is asked again for passwords that
 * still-sealed values need. The edits are sent behind a progress window. The session's protection
 * keys are the shared state: the new key is added before the run, and older keys are dropped only
 * when every value was resealed and every category read. The panel is then reloaded and a summary
 * is shown, with a list of what could not be changed.
 */
#include "main/protection_change.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/frm_config.h"
#include "app/password_dialog.h"
#include "app/prompts.h"
#include "app/request_task.h"
#include "app/site_protection.h"
#include "exchange/import_failures.h"
#include "main/favorites_panel.h"
#include "main/import_failures_window.h"
#include "main/import_progress.h"
#include "model/protection_reseal.h"
#include "service/cipher.h"
#include "service/protection_request.h"
#include "service/session_state.h"
#include "service/wipe_text.h"
#include "vault/protection_check.h"
#include "vault/protection_keys.h"
#include "vault/protection_strength.h"

namespace fav {
namespace {

// Deletion waits with deleteLater until the running event ends, which can be the progress window's
// own cancel click.
struct LaterDelete {
    void operator()(QObject* object) const { object->deleteLater(); }
};
using ProgressWindow = std::unique_ptr<frmImportProgress, LaterDelete>;

// How often the user may be asked for an earlier protection password in one
// run: one for a change, more when earlier changes were left half-way.
constexpr int kEarlierPasswordQuestions = 3;

// Shown as a yes/no question, through Ko, before protection is set or changed; a no ends the
// command with nothing asked of the service.
const char* const kTurnOnWarning =
    "보호 비밀번호를 잊으면 저장된 사이트 비밀번호를 다시 읽을 수 없습니다. 보호 비밀번호는 "
    "어디에도 저장되지 않으며 되찾을 수 없습니다.\n"
    "같은 계정을 읽는 다른 프로그램에는 보호된 비밀번호가 읽을 수 없는 글자로 보입니다.\n\n"
    "사이트 비밀번호 보호를 설정하시겠습니까?";

// Counts the plan's problems of the Unopened kind, which are values no key known to the session
// could open; the summary uses it for its own line.
std::size_t Unopened(const ResealPlan& plan) {
    return static_cast<std::size_t>(std::count_if(
        plan.problems.begin(), plan.problems.end(),
        [](const auto& problem) { return problem.second == ResealProblem::Unopened; }));
}

// Builds one row for the failures window from a stored site's category, name and address, with the
// given reason.
ImportFailure FailureOf(const StoredSite& site, ImportFailureReason reason) {
    return ImportFailure{reason, site.categoryName, site.siteName, site.siteUrl, false};
}

Task<void> ProtectionChangeJob(MainWindowParts main, ProtectionChange change);

// Where the service keeps the protection on, a change needs the current
// protection password first (checked against the service's check): knowing
// the account password alone must not replace it for every computer.
// Also when this session knows it already: whoever finds the window open
// must not change or drop it.
Task<bool> KnowCurrentProtection(QWidget* window, AppContext& context) {
    // ProtectionInUse fills `sample` with a protected value to test the typed password against;
    // when protection is not in use, nothing is asked and the change may go on.
    std::string sample;
    if (!ProtectionInUse(&sample))
        co_return true;
    // A false result (wrong password or a cancel) ends the whole command in the caller.
    Task<bool> proving = ProveCurrentProtection(
        window, context, Ko("바꾸기 전에 지금의 보호 비밀번호를 입력해 주세요."),
        std::move(sample));
    co_return co_await proving;
}

// A new protection password of at least 8 characters; a weak one only after
// the user chose it again knowing so. None when cancelled.
Task<std::optional<QString>> AskNewProtectionPassword(QWidget* window, Prompts& prompts) {
    // The session may end while the question is open; then no password is returned, even if one
    // was typed.
    const QPointer<QWidget> alive(window);
    for (;;) {
        auto asked =
            prompts.AskPassword(window, Ko("새 보호 비밀번호를 입력해 주세요. (8자 이상)"), true);
        std::optional<QString> password = co_await asked;
        // An empty answer counts as a cancel, not as a too-short password.
        if (!password || password->isEmpty() || !alive)
            co_return std::nullopt;
        // The strength is judged on a copy, because TakeSecret takes its argument while `password`
        // must stay whole for the return.
        QString judged = *password;
        const SecretText bytes = TakeSecret(judged);
        const ProtectionStrength strength = JudgeProtectionPassword(bytes.View());
        const std::string_view words = ProtectionStrengthHint(strength);
        const QString hint = QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size()));
        // A too-short password is wiped and never offered to keep; the loop asks again once the
        // hint is closed.
        if (strength == ProtectionStrength::TooShort) {
            WipeQString(*password);
            // The next question waits for the hint to be read.
            auto told = prompts.Tell(window, hint, MessageIcon::Exclamation);
            co_await told;
            continue;
        }
        // A weak password is kept only on a yes; a no wipes it and asks again. A password judged
        // neither too short nor weak is returned at once.
        if (strength == ProtectionStrength::Weak) {
            auto kept =
                prompts.AskYesNo(window, hint + Ko("\n\n이 비밀번호를 그대로 쓰시겠습니까?"));
            if (!co_await kept) {
                WipeQString(*password);
                continue;
            }
        }
        co_return password;
    }
}

// Sets the account's protection check at the service: of `target`, or empty
// when protection goes off. A service that does not keep it (it never told a
// check) is not asked, as before. False, told, when nothing is to change.
Task<bool> TellServiceProtection(QWidget* window, AppContext& context,
                                 std::shared_ptr<const GuardedKey> target) {
    // These are the session-wide keys that later steps of the change also read and alter.
    ProtectionKeys& keys = SessionProtectionKeys();
    // When the session holds no service check, no request is made and the change goes on as if it
    // were stored.
    if (!keys.ServiceCheck())
        co_return true;
    // A null target means protection goes off, so an empty check is sent.
    const std::string check = target ? ProtectionCheckOf(*target) : std::string();
    // The revision this session knows goes with the request; a ChangedElsewhere answer stops the
    // change before any value is touched.
    auto setting = AskService(window, context.service,
                              [user = Session().CurrentUserId, check,
                               base = keys.ServiceRevision()](const ServiceClient& service) {
                                  return SetProtectionCheck(service, user, check, base);
                              });
    const SetProtectionOutcome outcome = co_await setting;
    switch (outcome) {
        case SetProtectionOutcome::Stored:
            // The session's copy of the check is updated, so a later change in this session starts
            // from it.
            keys.SetServiceCheck(check, keys.ServiceRevision());
            co_return true;
        case SetProtectionOutcome::ChangedElsewhere:
            context.prompts->ShowMessage(
                window,
                Ko("다른 PC에서 사이트 비밀번호 보호가 먼저 바뀌었습니다. 아무것도 바꾸지 "
                   "않았습니다. 목록을 새로 고친 뒤 다시 해 주세요."),
                MessageIcon::Exclamation);
            co_return false;
        case SetProtectionOutcome::Unreached:
            context.prompts->ShowMessage(window,
                                         Ko("서비스에 연결할 수 없어 아무것도 바꾸지 않았습니다."),
                                         MessageIcon::Error);
            co_return false;
        // NotOffered leaves the switch and reaches the error message below, like any value the
        // switch does not name.
        case SetProtectionOutcome::NotOffered:
            break;
    }
    context.prompts->ShowMessage(
        window, Ko("서비스가 보호 상태를 저장하지 않아 아무것도 바꾸지 않았습니다."),
        MessageIcon::Error);
    co_return false;
}

}  // namespace

// A None request does nothing; otherwise the job runs detached and this returns at once.
void RunProtectionChange(const MainWindowParts& main, ProtectionChange change) {
    if (change == ProtectionChange::None)
        return;
    Detach(ProtectionChangeJob(main, change));
}

namespace {

Task<void> ProtectionChangeJob(MainWindowParts main, ProtectionChange change) {
    // `main` is held by value in the coroutine frame; `alive` tells whether the window still
    // exists after each wait.
    QWidget* const window = &main.window;
    const QPointer<QWidget> alive(window);
    AppContext& context = main.context;
    Prompts& prompts = *context.prompts;
    const bool turningOn = change == ProtectionChange::SetOrChange;

    // Stays null when protection goes off; the planning job and the service check both read null
    // as no protection.
    std::shared_ptr<const GuardedKey> target;
    if (turningOn) {
        auto warned = prompts.AskYesNo(window, Ko(kTurnOnWarning));
        if (!co_await warned)
            co_return;
        // The current password is proven before a new one is asked for, so a wrong one costs the
        // user nothing more.
        Task<bool> current = KnowCurrentProtection(window, context);
        if (!co_await current)
            co_return;
        Task<std::optional<QString>> choosing = AskNewProtectionPassword(window, prompts);
        std::optional<QString> password = co_await choosing;
        if (!password || !alive)
            co_return;
        Task<std::shared_ptr<const GuardedKey>> deriving = DeriveKeyFor(window, context, *password);
        WipeQString(*password);
        target = co_await deriving;
        // No key was derived, so the change ends before the service is told anything.
        if (!target)
            co_return;
    } else {
        auto asked = prompts.AskYesNo(window, Ko("사이트 비밀번호 보호를 해제하시겠습니까?\n저장된 "
                                                 "사이트 비밀번호가 보호 없이 저장됩니다."));
        if (!co_await asked)
            co_return;
        Task<bool> current = KnowCurrentProtection(window, context);
        if (!co_await current)
            co_return;
    }
    // The window may have gone during the questions; nothing is sent then.
    if (!alive)
        co_return;
    // Every computer of the account learns the new state before any value
    // changes, so none goes on sealing under the old key.
    Task<bool> telling = TellServiceProtection(window, context, target);
    // A false result has already told the user why; no value has changed at this point.
    if (!co_await telling)
        co_return;

    // Not a child of the main window, so it outlives a session that ends.
    ProgressWindow progress(
        new frmImportProgress(nullptr, Ko("사이트 비밀번호 보호"), Ko("다시 저장한 비밀번호 수")));
    // Application-modal, so the main window cannot start another change while this one runs.
    progress->setWindowModality(Qt::ApplicationModal);
    progress->SetStatus(Ko("모든 카테고리의 사이트를 읽는 중..."));
    progress->SetBusy();
    progress->show();

    // The key is copied into each job so the worker threads do not read session state.
    const std::string cipherKey = Session().SessionCipherKey;
    auto reading = AskService(window, context.service,
                              [cipherKey](const ServiceClient& service, const JobControl& control) {
                                  return ReadAccountSites(service, cipherKey, &control.cancel);
                              });
    QObject::connect(progress.get(), &frmImportProgress::Cancelled, reading.request(),
                     &Request::Cancel, Qt::QueuedConnection);
    AccountSites read = co_await reading;
    // Held as a shared, read-only object because the planning job, the reseal job and the summary
    // all use the same read.
    const auto account = std::make_shared<const AccountSites>(std::move(read));
    // Without the category list the plan would miss sites, so nothing is resealed.
    if (!account->categoriesRead) {
        progress->hide();
        prompts.ShowMessage(window, Ko("카테고리 목록을 읽지 못해 아무것도 바꾸지 않았습니다."),
                            MessageIcon::Error);
        co_return;
    }

    // Values sealed under a password the session does not know yet need it:
    // the user is asked for it (a change, or an earlier change left half-way).
    std::shared_ptr<const ResealPlan> plan;
    // Plans, then asks for one password that opens a still-sealed value, and plans again with the
    // larger key set. With kEarlierPasswordQuestions at 3, passes 0 to 2 may ask; pass 3 breaks,
    // so there are at most three questions and four plans.
    for (int question = 0;; ++question) {
        // A copy taken on each pass, so the job sees the keys as they are now, including one the
        // last question added.
        ProtectionKeys openWith = SessionProtectionKeys();
        auto planning = StartJob(window, [account, cipherKey, user = Session().CurrentUserId,
                                          openWith, target](const JobControl&) {
            return std::make_shared<const ResealPlan>(
                PlanReseal(*account, cipherKey, user, openWith, target));
        });
        plan = co_await planning;
        const auto closed =
            std::find_if(plan->problems.begin(), plan->problems.end(),
                         [](const auto& p) { return p.second == ResealProblem::Unopened; });
        if (closed == plan->problems.end() || question == kEarlierPasswordQuestions)
            break;
        // Hidden so the password question is not covered by the modal progress window.
        progress->hide();
        // When the session knows no key yet, the missing one is the current password; otherwise it
        // is an earlier one.
        const bool first = SessionProtectionKeys().Empty();
        Task<bool> asking = AskProtectionPassword(
            window, context, DecryptWithKey(cipherKey, account->sites[closed->first].loginPwd),
            first ? Ko("저장된 비밀번호는 지금의 보호 비밀번호로 보호되어 있습니다. 지금의 보호 "
                       "비밀번호를 입력해 주세요.")
                  : Ko("일부 비밀번호는 이전의 다른 보호 비밀번호로 보호되어 있습니다. 그 보호 "
                       "비밀번호를 입력해 주세요."),
            first ? AskedKey::Current : AskedKey::Earlier);
        const bool known = co_await asking;
        if (!alive)
            co_return;
        progress->show();
        // A wrong or cancelled answer stops the asking; the values still sealed remain plan
        // problems and appear in the summary.
        if (!known)
            break;
    }
    // From here on new values of this session are sealed under the new key,
    // and both forms open while the run is under way or left half-way.
    if (target)
        SessionProtectionKeys().Add(target);

    std::vector<ItemOutcome> outcomes;
    // With no edits, no request is made and `outcomes` stays empty.
    if (!plan->edits.empty()) {
        progress->SetStatus(Ko("사이트 비밀번호를 다시 저장하는 중..."));
        const QPointer<frmImportProgress> shown(progress.get());
        RequestOptions options;
        options.cancelMode = CancelMode::Cooperative;
        auto running = AskService(
            window, context.service,
            [account, plan, shown](const ServiceClient& service, const JobControl& control) {
                const std::size_t total = plan->edits.size();
                // The window is updated on every 200th edit: with 1000 edits every 5th, and below
                // 200 edits every one, since the step never drops under 1.
                const std::size_t every = std::max<std::size_t>(1, total / 200);
                ResealOptions run;
                run.cancel = &control.cancel;
                run.progress = [&](const BulkProgress& p) {
                    if (p.finished % every != 0 && p.finished != p.total)
                        return;
                    // The progress window may already be gone when this runs on the window's
                    // thread, hence the guarded pointer.
                    control.toWindow([shown, p] {
                        if (shown)
                            shown->SetCounts(p.finished, p.total,
                                             Ko("%1 / %2  (%3개 저장, %4개 실패)")
                                                 .arg(p.finished)
                                                 .arg(p.total)
                                                 .arg(p.stored)
                                                 .arg(p.refused + p.lost));
                    });
                    control.progress(static_cast<int>(p.finished), static_cast<int>(total));
                };
                return RunReseal(service, *account, *plan, run);
            },
            options);
        QObject::connect(progress.get(), &frmImportProgress::Cancelled, running.request(),
                         &Request::Cancel, Qt::QueuedConnection);
        outcomes = co_await running;
    }

    std::size_t stored = 0;
    bool cancelled = false;
    bool lost = false;
    std::vector<ImportFailure> failures;
    for (std::size_t i = 0; i < plan->edits.size(); ++i) {
        // Edits with no outcome (the run stopped before them) count as not sent, which marks the
        // run as cancelled.
        const ItemOutcome outcome = i < outcomes.size() ? outcomes[i] : ItemOutcome::NotSent;
        const StoredSite& site = account->sites[plan->edits[i].site];
        switch (outcome) {
            case ItemOutcome::Stored:
                ++stored;
                break;
            case ItemOutcome::Refused:
            // A skipped edit is listed the same way as one the service refused.
            case ItemOutcome::Skipped:
                failures.push_back(FailureOf(site, ImportFailureReason::Refused));
                break;
            case ItemOutcome::Lost:
                lost = true;
                failures.push_back(FailureOf(site, ImportFailureReason::NotSent));
                break;
            case ItemOutcome::NotSent:
                cancelled = true;
                failures.push_back(FailureOf(site, ImportFailureReason::NotSent));
                break;
        }
    }
    // Every plan problem, whether unopened or moved, is listed as unreadable.
    for (const auto& [index, problem] : plan->problems)
        failures.push_back(FailureOf(account->sites[index], ImportFailureReason::Unreadable));
    // Only a full run (no failure and every category read) drops the other keys; otherwise they
    // stay, so values still under them open and running the command again can finish.
    const bool finished = failures.empty() && account->unreadCategories.empty();
    if (finished) {
        if (target)
            SessionProtectionKeys().KeepOnly(target);
        else
            SessionProtectionKeys().Clear();
    }

    // The shown category's sites carry the new forms from here.
    progress->SetStatus(Ko("목록을 다시 읽는 중..."));
    // The shown category is read again so its sites carry the resealed forms.
    Task<void> reload = main.panel.Reload(main.panel.SelectedCategoryIdx());
    co_await reload;
    progress->hide();

    QStringList lines;
    // The headline goes by precedence: finished, then lost connection, then cancel, then nothing
    // stored, then partly done.
    if (finished)
        lines << (turningOn ? Ko("사이트 비밀번호 보호를 설정했습니다.")
                            : Ko("사이트 비밀번호 보호를 해제했습니다."));
    else if (lost)
        lines << Ko("서버와의 연결이 끊어져 중단했습니다.");
    else if (cancelled)
        lines << Ko("중단했습니다.");
    else if (stored == 0)
        lines << Ko("비밀번호를 하나도 바꾸지 못했습니다.");
    else
        lines << Ko("일부 비밀번호를 바꾸지 못했습니다.");
    // Values the plan found already in the new form count as done and were not sent again.
    lines << Ko("바꾼 비밀번호: %1개, 이미 바뀌어 있던 비밀번호: %2개")
                 .arg(stored)
                 .arg(plan->alreadyDone);
    if (Unopened(*plan) > 0)
        lines << Ko("보호 비밀번호가 맞지 않아 열 수 없는 비밀번호: %1개").arg(Unopened(*plan));
    // Values whose stored form belongs to another site or host are counted and left unopened, and
    // the user is asked to enter them again.
    if (const auto moved = static_cast<std::size_t>(std::count_if(
            plan->problems.begin(), plan->problems.end(),
            [](const auto& problem) { return problem.second == ResealProblem::Moved; }));
        moved > 0)
        lines << Ko("다른 사이트나 다른 주소(호스트)의 것이어서 열지 않은 비밀번호: %1개 (그 "
                    "사이트의 비밀번호를 다시 입력해 주세요)")
                     .arg(moved);
    if (!account->unreadCategories.empty())
        lines << Ko("읽지 못한 카테고리: %1개").arg(account->unreadCategories.size());
    // Unchanged values still open with the keys the session keeps, so running the command again
    // carries on from here.
    if (!finished)
        lines << Ko(
            "바뀌지 않은 비밀번호도 그대로 읽을 수 있습니다. 같은 명령을 다시 실행하면 "
            "나머지를 마칩니다.");
    const QString summary = lines.join(QLatin1Char('\n'));
    const MessageIcon icon = finished ? MessageIcon::Information : MessageIcon::Exclamation;
    // With nothing to list, the summary alone ends the command.
    if (failures.empty()) {
        prompts.ShowMessage(window, summary, icon);
        co_return;
    }
    prompts.ShowMessage(
        window, summary + Ko("\n\n바꾸지 못한 비밀번호의 사이트 목록을 보여 드립니다."), icon);
    // The list is parented to the main window and stays open beside it for copying or saving.
    auto* list = new frmImportFailures(std::move(failures), summary, prompts, window);
    list->show();
}

}  // namespace

}  // namespace fav
