#include "browser/login_watch.h"

#include <exception>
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
    // The first look of a watch opens the site unless a window of its domain
    // may receive the login.
    bool openFirst = false;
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
    // The page was complete and got its one fill pass: the watch is over.
    bool filledOnce = false;
    LoginFillResult result;
    // As read when the look was sent.
    LoginWatchSettings settings;
};

namespace {

// The first window of the domain whose page may receive the site's login: a
// plain http page of a site stored as https is passed over, so the site's
// own https address is opened instead of the login being refused.
std::shared_ptr<BrowserWindow> FindLoginWindow(BrowserWindowList& windows, std::string_view domain,
                                               std::string_view siteUrl) {
    try {
        for (const auto& window : windows.Windows()) {
            const std::string location = window->LocationUrl();
            if (IsWebAddress(location) && DomainOfUrl(location) == domain &&
                PageMayReceiveLogin(siteUrl, location))
                return window;
        }
    } catch (const std::exception&) {
        // A browser that fails while we ask has no usable window.
    }
    return nullptr;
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
    if (clock_.NowWholeSeconds() - watchStart_ > kWatchLimit) {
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
    look->cancel = lookCancel_;

    auto outcome = std::make_shared<Outcome>();
    outcome->settings = look->settings;
    const std::uint64_t watch = watchNumber_;
    looking_ = true;
    browser_.Run(
        [look, outcome](BrowserWindowList& windows, ShellOpener& opener) {
            try {
                // A window of the domain that is already open is filled as
                // it is, not navigated to the site's address. Whether the
                // watch is still on is asked after the browser has answered,
                // which may take long.
                if (look->openFirst && !FindLoginWindow(windows, look->domain, look->siteUrl) &&
                    !look->cancel->Cancelled())
                    opener.ShellOpen(look->siteUrl);
                if (look->cancel->Cancelled())
                    return;  // the watch is over: the page is left alone
                const auto window = FindLoginWindow(windows, look->domain, look->siteUrl);
                if (!window)
                    return;
                const auto doc = window->Document();
                if (!doc)
                    return;
                // A new window reports the site's address before its first
                // document has replaced the blank placeholder, which is
                // already "complete". Only a document of the watched domain
                // counts as the site's page.
                if (IsDocumentOfDomain(*doc, look->domain) && doc->ReadyState() == "complete") {
                    LoginFillRequest request{
                        look->domain,
                        look->loginId,
                        look->loginPassword,
                        LoginPatternLists{look->idPatterns, look->pwdPatterns, look->loginPatterns},
                        look->settings.UseAutoLogin,
                        look->siteUrl,
                    };
                    request.Cancel = look->cancel.get();
                    // Reset on every pass, and it goes with the look: no
                    // element of a page outlives the pass on this thread.
                    std::shared_ptr<HtmlElement> submitForm;
                    outcome->result = FillLoginPage(doc.get(), request, submitForm);
                    // The watch ends before anything else can fail: one fill
                    // pass only.
                    outcome->filledOnce = true;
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
    if (!outcome.filledOnce || !watching_)
        return;
    SetWatching(false);
    const LoginFillResult& result = outcome.result;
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
}

void LoginWatcher::SetWatching(bool on) {
    watching_ = on;
    if (hooks_.SetTimerEnabled)
        hooks_.SetTimerEnabled(on);
}

}  // namespace fav
