#include "browser/login_watch.h"

#include <exception>
#include <utility>

#include "browser/find_browser.h"
#include "browser/site_address.h"

namespace fav {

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
    if (WatchDomain.empty()) {
        // An address without a host: nothing to open or watch. A watch still
        // running for an earlier site ends here rather than carrying on with
        // this site's login.
        SetWatching(false);
        return;
    }
    // A window of the domain that is already open is filled as it is, not
    // navigated to the site's address.
    if (!FindBrowserByDomain(windows_, WatchDomain))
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
    const auto window = FindBrowserByDomain(windows_, WatchDomain);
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
        const LoginFillRequest request{WatchDomain, pendingLoginId_, pendingLoginPassword_,
                                       patterns_, settings.UseAutoLogin};
        const bool filled = FillLoginPage(doc.get(), request, submitForm_);
        // The watch ends before anything else can fail: one fill pass only.
        SetWatching(false);
        if (filled && settings.LoginTray && hooks_.HideToTray)
            hooks_.HideToTray();
    }
    window->BringToFront();
}

void LoginWatcher::Reset() {
    SetWatching(false);
    WatchDomain.clear();
    submitForm_.reset();
    pendingLoginId_.clear();
    pendingLoginPassword_.clear();
}

void LoginWatcher::SetWatching(bool on) {
    watching_ = on;
    if (hooks_.SetTimerEnabled)
        hooks_.SetTimerEnabled(on);
}

}  // namespace fav
