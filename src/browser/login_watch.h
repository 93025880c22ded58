#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "browser/browser_objects.h"
#include "browser/login_fill.h"
#include "browser/watch_clock.h"
#include "model/site_info.h"
#include "service/shell_open.h"

namespace fav {

// The settings the watch reads, at the moment it fills a page.
struct LoginWatchSettings {
    bool UseAutoLogin = false;  // submit the login form after filling
    bool LoginTray = false;     // hide the main window to the tray after a fill
};

// How the watch reaches the main window.
struct LoginWatchHooks {
    std::function<LoginWatchSettings()> ReadSettings;
    // Puts the icon into the tray and hides the main window.
    std::function<void()> HideToTray;
    // Starts or stops the main window's once-a-second timer that calls
    // BrowserCheckTick.
    std::function<void(bool enabled)> SetTimerEnabled;
    // Tells the user why the site's page got no login (a form that sends
    // elsewhere, an http page of an https site); once per watch.
    std::function<void(const LoginFillResult& refused)> TellRefusal;
};

// Watches for the browser window of a site being logged into and makes one
// fill pass on its page once the page has loaded. One watch at a time:
// starting a new one replaces the old. Owned by the main window; every call
// comes from the user-interface thread.
class LoginWatcher final {
public:
    static constexpr std::chrono::seconds kWatchLimit{30};

    LoginWatcher(BrowserWindowList& windows, ShellOpener& opener, const WatchClock& clock,
                 LoginPatternLists patterns, LoginWatchHooks hooks);

    // The login path of the address bar for a site with a login id:
    // normalises the site's address, sets WatchDomain from it and starts the
    // watch with the normalised address.
    void BeginSiteLogin(const siteinfo& site);

    // Starts a watch for WatchDomain (set by the caller beforehand) with the
    // site's login: opens the site's url unless a window of the domain that
    // may receive the login is open, then ticks once. An address that is not
    // a well-formed web address is neither opened nor watched.
    void StartLoginWatch(const siteinfo& site);

    // One look at the watched window; called by the timer every second.
    void BrowserCheckTick();

    // The main window's real unload: ends any watch and forgets the login.
    void Reset();

    bool IsWatching() const { return watching_; }

    std::string WatchDomain;

private:
    void SetWatching(bool on);
    void Tick();

    BrowserWindowList& windows_;
    ShellOpener& opener_;
    const WatchClock& clock_;
    LoginPatternLists patterns_;
    LoginWatchHooks hooks_;

    bool watching_ = false;
    std::chrono::seconds watchStart_{0};
    std::string pendingLoginId_;
    std::string pendingLoginPassword_;
    std::string pendingSiteUrl_;
    std::shared_ptr<HtmlElement> submitForm_;
};

}  // namespace fav
