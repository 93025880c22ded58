#pragma once

// One login watch run to its end against a real browser, driven from a
// thread of its own as the client drives it.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "browser/login_watch.h"
#include "fake_browser.h"

namespace fav::testing {

struct WatchOutcome {
    bool ended = false;
    bool filled = false;  // the tray hook runs only after a fill
    std::vector<LoginFillResult> refusals;
};

// Ticks faster than the client's timer, at most `beats` times; the watch's
// own clock stands still so it never expires here.
template <typename Browser>
WatchOutcome RunLoginWatch(Browser& browser, const LoginPatternLists& patterns,
                           const std::string& url, const std::string& loginId,
                           const std::string& password, bool autoLogin, int beats,
                           bool startInBackground = false) {
    int hides = 0;
    std::vector<LoginFillResult> refusals;
    FakeClock clock;
    ThreadedBrowserCalls calls(browser, browser);
    // As in the client: a browser not running yet starts on a thread of its
    // own, and the page it opens first is found once it answers.
    if (startInBackground)
        browser.StartInBackground(calls.Thread().Poster(), {});
    LoginWatcher watcher(
        calls, clock, patterns,
        LoginWatchHooks{
            .ReadSettings =
                [autoLogin] {
                    return LoginWatchSettings{.UseAutoLogin = autoLogin, .LoginTray = true};
                },
            .HideToTray = [&hides] { ++hides; },
            .SetTimerEnabled = {},
            .TellRefusal =
                [&refusals](const LoginFillResult& refused) { refusals.push_back(refused); },
        });
    siteinfo site;
    site.url = url;
    site.loginid = loginId;
    site.loginpwd = password;
    watcher.BeginSiteLogin(site);
    for (int beat = 0; watcher.IsWatching() && beat < beats; ++beat) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        calls.TakeAnswers();
        watcher.BrowserCheckTick();
    }
    return {!watcher.IsWatching(), hides > 0, refusals};
}

}  // namespace fav::testing
