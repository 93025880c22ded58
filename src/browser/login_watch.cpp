#include "browser/login_watch.h"

#include <exception>
#include <utility>

#include "browser/site_address.h"

namespace fav {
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

LoginWatcher::LoginWatcher(BrowserWindowList& windows, ShellOpener& opener, const WatchClock& clock,
                           LoginPatternLists patterns, LoginWatchHooks hooks)
    : windows_(windows),
      opener_(opener),
      clock_(clock),
      patterns_(patterns),
      hooks_(std::move(hooks)) {}

void LoginWatcher::BeginSiteLogin(const siteinfo& site) {
    siteinfo normalised = site;
    normalised.url = NormalizeSiteUrl(site.url);
    WatchDomain = DomainOfUrl(normalised.url);
    StartLoginWatch(normalised);
}

void LoginWatcher::StartLoginWatch(const siteinfo& site) {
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
    // A window of the domain that is already open is filled as it is, not
    // navigated to the site's address.
    if (!FindLoginWindow(windows_, WatchDomain, pendingSiteUrl_))
        opener_.ShellOpen(site.url);
    SetWatching(true);
    watchStart_ = clock_.NowWholeSeconds();
    BrowserCheckTick();
}

void LoginWatcher::BrowserCheckTick() {
    if (!watching_)
        return;
    try {
        Tick();
    } catch (const std::exception&) {
        // The browser failed somewhere in this look; the watch stays on and
        // the next tick looks again, until the watch expires.
    }
}

void LoginWatcher::Tick() {
    if (clock_.NowWholeSeconds() - watchStart_ > kWatchLimit) {
        SetWatching(false);  // expired; nothing is reported
        return;
    }
    const auto window = FindLoginWindow(windows_, WatchDomain, pendingSiteUrl_);
    if (!window)
        return;
    const auto doc = window->Document();
    if (!doc)
        return;
    // A new window reports the site's address before its first document has
    // replaced the blank placeholder, which is already "complete". Only a
    // document of the watched domain counts as the site's page.
    if (IsDocumentOfDomain(*doc, WatchDomain) && doc->ReadyState() == "complete") {
        const LoginWatchSettings settings =
            hooks_.ReadSettings ? hooks_.ReadSettings() : LoginWatchSettings{};
        const LoginFillRequest request{WatchDomain, pendingLoginId_,       pendingLoginPassword_,
                                       patterns_,   settings.UseAutoLogin, pendingSiteUrl_};
        const LoginFillResult result = FillLoginPage(doc.get(), request, submitForm_);
        // The watch ends before anything else can fail: one fill pass only.
        SetWatching(false);
        if (result.filled && settings.LoginTray && hooks_.HideToTray)
            hooks_.HideToTray();
        if (!result.filled && result.refusal != FillRefusal::None && hooks_.TellRefusal)
            hooks_.TellRefusal(result);
    }
    window->BringToFront();
}

void LoginWatcher::Reset() {
    SetWatching(false);
    WatchDomain.clear();
    submitForm_.reset();
    pendingLoginId_.clear();
    pendingLoginPassword_.clear();
    pendingSiteUrl_.clear();
}

void LoginWatcher::SetWatching(bool on) {
    watching_ = on;
    if (hooks_.SetTimerEnabled)
        hooks_.SetTimerEnabled(on);
}

}  // namespace fav
