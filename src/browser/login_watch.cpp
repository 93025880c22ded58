#include "browser/login_watch.h"

#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "browser/site_address.h"
#include "service/wipe_text.h"

namespace fav {

// What one look at the browser takes along to the browser's thread: copies
// of everything it needs, so nothing of the watcher's is touched there. The
// login is wiped as the look goes.
struct LoginWatcher::Look {
    std::string domain;
    std::string siteUrl;
    std::string loginId;
    std::string loginPassword;
    std::vector<std::string> idPatterns;
    std::vector<std::string> pwdPatterns;
    std::vector<std::string> loginPatterns;
    LoginWatchSettings settings;
    // The first look of a watch opens the site's page; later ones find it
    // by its ticket.
    bool openFirst = false;
    std::string pageTicket;
    bool passwordStep = false;
    std::chrono::milliseconds patience{0};
    std::shared_ptr<CancelToken> cancel;

    Look() = default;
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;
    ~Look() {
        WipeText(loginId);
        WipeText(loginPassword);
    }
};

// What a look found, handed back to the window's thread.
struct LoginWatcher::Outcome {
    // The first look: the ticket of the page it opened, "" when the site
    // went where no page can be followed.
    std::string pageTicket;
    // The page was complete and got its fill pass.
    bool filledOnce = false;
    LoginFillResult result;
    // As read when the look was sent.
    LoginWatchSettings settings;
};

namespace {

// How often a look asks a page still loading again.
constexpr std::chrono::milliseconds kLookStep{50};

// Waits a little on the browser's thread; false when the watch ended meanwhile.
bool PauseUnlessCancelled(const CancelToken& cancel, std::chrono::milliseconds pause) {
    if (cancel.Cancelled())
        return false;
    std::this_thread::sleep_for(pause);
    return !cancel.Cancelled();
}

}  // namespace

LoginWatcher::LoginWatcher(BrowserCalls& browser, const WatchClock& clock,
                           LoginPatternLists patterns, LoginWatchHooks hooks)
    : browser_(browser),
      clock_(clock),
      patterns_(patterns),
      hooks_(std::move(hooks)),
      lookCancel_(std::make_shared<CancelToken>()),
      self_(std::make_shared<LoginWatcher*>(this)) {}

LoginWatcher::~LoginWatcher() {
    *self_ = nullptr;
    EndLooks();
    ForgetLogin();
}

void LoginWatcher::BeginSiteLogin(const siteinfo& site) {
    siteinfo normalised = site;
    normalised.url = NormalizeSiteUrl(site.url);
    WatchDomain = DomainOfUrl(normalised.url);
    StartLoginWatch(normalised);
    WipeText(normalised.loginpwd);
}

void LoginWatcher::StartLoginWatch(const siteinfo& site) {
    // A look still out belongs to the earlier site: it fills nothing more.
    EndLooks();
    ForgetLogin();
    pendingLoginId_ = site.loginid;
    pendingLoginPassword_ = site.loginpwd;
    pendingSiteUrl_ = site.url;
    if (WatchDomain.empty() || !IsWellFormedWebAddress(site.url)) {
        // An address without a host: nothing to open or watch. A watch still
        // running for an earlier site ends here rather than carrying on with
        // this site's login.
        SetWatching(false);
        return;
    }
    SetWatching(true);
    watchStart_ = clock_.NowWholeSeconds();
    SendLook(/*openFirst=*/true);
}

void LoginWatcher::BrowserCheckTick() {
    if (!watching_ || looking_)
        return;  // no watch, or the last look is still out: ticks never pile up
    const std::chrono::seconds now = clock_.NowWholeSeconds();
    if (passwordStep_ && now - passwordStepStart_ > kPasswordStepLimit) {
        // The id went in and no password page followed: said once, as the
        // watch ends.
        SetWatching(false);
        if (hooks_.TellRefusal) {
            LoginFillResult missing;
            missing.refusal = FillRefusal::NoPasswordPage;
            hooks_.TellRefusal(missing);
        }
        return;
    }
    if (!passwordStep_ && now - watchStart_ > kWatchLimit) {
        SetWatching(false);  // expired; nothing is reported
        return;
    }
    SendLook(/*openFirst=*/false);
}

void LoginWatcher::SendLook(bool openFirst) {
    auto look = std::make_shared<Look>();
    look->domain = WatchDomain;
    look->siteUrl = pendingSiteUrl_;
    look->loginId = pendingLoginId_;
    look->loginPassword = pendingLoginPassword_;
    look->idPatterns = patterns_.IdPatterns;
    look->pwdPatterns = patterns_.PwdPatterns;
    look->loginPatterns = patterns_.LoginPatterns;
    look->settings = hooks_.ReadSettings ? hooks_.ReadSettings() : LoginWatchSettings{};
    look->openFirst = openFirst;
    look->pageTicket = pageTicket_;
    look->passwordStep = passwordStep_;
    look->patience = lookPatience_;
    look->cancel = lookCancel_;

    auto outcome = std::make_shared<Outcome>();
    outcome->settings = look->settings;
    outcome->pageTicket = pageTicket_;
    const std::uint64_t watch = watchNumber_;
    looking_ = true;
    browser_.Run(
        [look, outcome](BrowserWindowList& windows, ShellOpener&) {
            try {
                if (look->openFirst) {
                    // Whether the watch is still on is asked first: the
                    // look may have waited behind a slow browser call.
                    if (look->cancel->Cancelled())
                        return;
                    look->pageTicket = windows.OpenPage(look->siteUrl);
                    outcome->pageTicket = look->pageTicket;
                    if (look->pageTicket.empty())
                        return;  // out of our reach: the watch ends
                }
                const auto deadline = std::chrono::steady_clock::now() + look->patience;
                // Only the page opened for this watch, wherever it has
                // navigated: never another page of the same host. Not there
                // yet (the browser is starting) or closed: the next tick
                // asks again.
                const std::shared_ptr<BrowserWindow> window = windows.PageOf(look->pageTicket);
                if (!window)
                    return;
                for (;;) {
                    if (look->cancel->Cancelled())
                        return;  // the watch is over: the page is left alone
                    const auto doc = window->Document();
                    // A new page shows the blank placeholder before the
                    // site's first document, and that is already
                    // "complete": only a document of the watched domain
                    // counts as the site's page.
                    if (doc && IsDocumentOfDomain(*doc, look->domain) &&
                        doc->ReadyState() == "complete") {
                        LoginFillRequest request{
                            look->domain,
                            look->loginId,
                            look->loginPassword,
                            LoginPatternLists{look->idPatterns, look->pwdPatterns,
                                              look->loginPatterns},
                            look->settings.UseAutoLogin,
                            look->siteUrl,
                        };
                        request.Cancel = look->cancel.get();
                        request.PasswordStep = look->passwordStep;
                        // Reset on every pass, and it goes with the look: no
                        // element of a page outlives the pass on this thread.
                        std::shared_ptr<HtmlElement> submitForm;
                        outcome->result = FillLoginPage(doc.get(), request, submitForm);
                        // Waiting for the password page, a page without one
                        // is no pass; otherwise the pass is made, once.
                        outcome->filledOnce = !look->passwordStep ||
                                              outcome->result.passwordFilled ||
                                              outcome->result.refusal != FillRefusal::None;
                        if (outcome->filledOnce)
                            break;
                    }
                    if (std::chrono::steady_clock::now() >= deadline ||
                        !PauseUnlessCancelled(*look->cancel, kLookStep))
                        break;
                }
                if (!look->cancel->Cancelled())
                    window->BringToFront();
            } catch (const std::exception&) {
                // The browser failed somewhere in this look; the watch stays
                // on and the next tick looks again, until the watch expires.
            }
        },
        [self = std::weak_ptr<LoginWatcher*>(self_), watch, outcome] {
            if (const auto owner = self.lock(); owner && *owner)
                (*owner)->LookEnded(watch, *outcome);
        });
}

void LoginWatcher::LookEnded(std::uint64_t watch, const Outcome& outcome) {
    if (watch != watchNumber_)
        return;  // a look of a watch that is over: a newer one runs, or none
    looking_ = false;
    if (!watching_)
        return;
    pageTicket_ = outcome.pageTicket;
    if (pageTicket_.empty()) {
        // The site went to a browser the client does not drive: no page of
        // it can be followed, so nothing is watched.
        SetWatching(false);
        return;
    }
    if (!outcome.filledOnce)
        return;
    const LoginFillResult& result = outcome.result;
    if (!passwordStep_ && result.idFilled && !result.passwordInputSeen &&
        result.refusal == FillRefusal::None) {
        // An id page: its password page comes next in the same tab.
        passwordStep_ = true;
        passwordStepStart_ = clock_.NowWholeSeconds();
        return;
    }
    SetWatching(false);
    if (result.filled && outcome.settings.LoginTray && hooks_.HideToTray)
        hooks_.HideToTray();
    if (!result.filled && result.refusal != FillRefusal::None && hooks_.TellRefusal)
        hooks_.TellRefusal(result);
}

void LoginWatcher::Reset() {
    EndLooks();
    SetWatching(false);
    WatchDomain.clear();
    ForgetLogin();
}

void LoginWatcher::EndLooks() {
    if (lookCancel_)
        lookCancel_->Cancel();
    lookCancel_ = std::make_shared<CancelToken>();
    ++watchNumber_;
    looking_ = false;
}

void LoginWatcher::ForgetLogin() {
    WipeText(pendingLoginId_);
    WipeText(pendingLoginPassword_);
    pendingSiteUrl_.clear();
    pageTicket_.clear();
    passwordStep_ = false;
}

void LoginWatcher::SetWatching(bool on) {
    watching_ = on;
    if (hooks_.SetTimerEnabled)
        hooks_.SetTimerEnabled(on);
}

}  // namespace fav
