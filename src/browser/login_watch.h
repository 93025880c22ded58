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

// Opens a site being logged into in a page (tab) of its own and watches that
// page, and no other, wherever it navigates: its first complete document of
// the site's domain gets one fill pass. A page that asks for the id alone
// (no password input) is followed by a second pass on the password page of
// the site that comes next in the same tab, within kPasswordStepLimit; the
// user is told when none comes. One watch at a time:
// starting a new one replaces the old. Owned by the main window and called
// from its thread; every look at the browser runs on the browser's thread
// through `browser`, and its outcome comes back to the window's thread. One
// look at a time: a tick while the last look is still out is skipped.
class LoginWatcher final {
public:
    static constexpr std::chrono::seconds kWatchLimit{30};
    // How long after the id went in the same tab is watched for the
    // password page.
    static constexpr std::chrono::seconds kPasswordStepLimit{30};
    // How long one look waits on the browser's thread for a page still
    // loading, so a page is filled soon after it completes and not only at
    // the next tick: most pages complete within it. Ticks that come
    // meanwhile are skipped, so the thread is free for other calls at
    // least until the next tick after each look.
    static constexpr std::chrono::milliseconds kLookPatience{1500};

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
    // site's login: on the browser's thread, opens the site's url in a page
    // of its own (another page of the same host already open is never
    // filled), then looks once. An address that is not a well-formed web
    // address is neither opened nor watched; one that went where the client
    // cannot follow it (the desktop's default browser) is not watched.
    void StartLoginWatch(const siteinfo& site);

    // One look at the watched window; called by the timer every second.
    // Skipped while the last look has not come back.
    void BrowserCheckTick();

    // The main window's real unload: ends any watch and wipes the login. A
    // look still out on the browser's thread writes nothing more into a
    // page and its outcome is dropped.
    void Reset();

    // How long one look waits for a page still loading (kLookPatience);
    // tests without a real browser wait not at all.
    void SetLookPatience(std::chrono::milliseconds patience) { lookPatience_ = patience; }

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

    std::chrono::milliseconds lookPatience_ = kLookPatience;
    bool watching_ = false;
    bool looking_ = false;
    std::chrono::seconds watchStart_{0};
    // The page opened for this watch, as the browser's list knows it.
    std::string pageTicket_;
    // The id went in on a page without a password input: the watch waits
    // for the password page, since passwordStepStart_.
    bool passwordStep_ = false;
    std::chrono::seconds passwordStepStart_{0};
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
