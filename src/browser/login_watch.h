#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "browser/browser_calls.h"
#include "browser/login_fill.h"
#include "browser/watch_clock.h"
#include "model/site_info.h"
#include "service/cancel_token.h"

namespace fav {

// The settings the watch reads, at the moment it fills a page.
struct LoginWatchSettings {
    bool UseAutoLogin = false;  // submit the login form after filling
    bool LoginTray = false;     // hide the main window to the tray after a fill
};

// How the watch reaches the main window. Every hook runs on the window's
// thread.
struct LoginWatchHooks {
    // Read on the window's thread as a look at the page is sent off; the
    // look takes them along.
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
// starting a new one replaces the old. Owned by the main window and called
// from its thread; every look at the browser runs on the browser's thread
// through `browser`, and its outcome comes back to the window's thread. One
// look at a time: a tick while the last look is still out is skipped.
class LoginWatcher final {
public:
    static constexpr std::chrono::seconds kWatchLimit{30};

    LoginWatcher(BrowserCalls& browser, const WatchClock& clock, LoginPatternLists patterns,
                 LoginWatchHooks hooks);
    // As Reset: a look still out is told to stop and its outcome dropped.
    ~LoginWatcher();
    LoginWatcher(const LoginWatcher&) = delete;
    LoginWatcher& operator=(const LoginWatcher&) = delete;

    // The login path of the address bar for a site with a login id:
    // normalises the site's address, sets WatchDomain from it and starts the
    // watch with the normalised address.
    void BeginSiteLogin(const siteinfo& site);

    // Starts a watch for WatchDomain (set by the caller beforehand) with the
    // site's login: on the browser's thread, opens the site's url unless a
    // window of the domain that may receive the login is open, then looks
    // once. An address that is not a well-formed web address is neither
    // opened nor watched.
    void StartLoginWatch(const siteinfo& site);

    // One look at the watched window; called by the timer every second.
    // Skipped while the last look has not come back.
    void BrowserCheckTick();

    // The main window's real unload: ends any watch and wipes the login. A
    // look still out on the browser's thread writes nothing more into a
    // page and its outcome is dropped.
    void Reset();

    bool IsWatching() const { return watching_; }
    // True while a look is out on the browser's thread.
    bool IsLooking() const { return looking_; }

    std::string WatchDomain;

private:
    struct Look;
    struct Outcome;

    void SetWatching(bool on);
    void SendLook(bool openFirst);
    void LookEnded(std::uint64_t watch, const Outcome& outcome);
    void EndLooks();
    void ForgetLogin();

    BrowserCalls& browser_;
    const WatchClock& clock_;
    LoginPatternLists patterns_;
    LoginWatchHooks hooks_;

    bool watching_ = false;
    bool looking_ = false;
    std::chrono::seconds watchStart_{0};
    std::string pendingLoginId_;
    std::string pendingLoginPassword_;
    std::string pendingSiteUrl_;
    // Counts the watches (and Resets), so an outcome of an earlier one is
    // told apart and dropped.
    std::uint64_t watchNumber_ = 0;
    // Set when the watch a look belongs to is over: the look then writes
    // nothing more into the page.
    std::shared_ptr<CancelToken> lookCancel_;
    // Lets an outcome that comes back after this watcher has gone find
    // nobody, whatever dispatch brought it.
    std::shared_ptr<LoginWatcher*> self_;
};

}  // namespace fav
