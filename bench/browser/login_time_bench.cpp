// The time from the user's click on 로그인 to the site receiving the login
// form, in a Chromium and a Firefox the client already drives, side by side
// in one run: the watch ticks once a second as the main window's timer does,
// and the site is a login page on loopback.
//
//   tests/browser/offline_run build/bench/browser/login_time_bench [runs]

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/login_watch.h"
#include "fake_browser.h"
#include "firefox_test_support.h"
#include "login_site_server.h"
#include "platform_core/chromium/chromium_browser.h"
#include "platform_core/chromium/chromium_dom.h"
#include "service/session_state.h"
#include "test_browser_options.h"

namespace fav {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One login as the client makes it: the first look at once, then a look a
// second, answers taken as the window's event loop would take them. The
// milliseconds until the form arrived; -1 when it never did.
template <typename Browser>
double OneLogin(Browser& browser, testing::LoginSiteServer& site) {
    const std::vector<std::string> idPatterns = SplitAtLineFeeds("*userid*\n");
    const std::vector<std::string> pwdPatterns = SplitAtLineFeeds("passwd\n");
    const std::vector<std::string> loginPatterns = SplitAtLineFeeds("loginform\n");
    site.ClearPosted();
    SteadyWatchClock clock;
    testing::ThreadedBrowserCalls calls(browser, browser);
    LoginWatcher watcher(
        calls, clock, LoginPatternLists{idPatterns, pwdPatterns, loginPatterns},
        LoginWatchHooks{
            .ReadSettings = [] { return LoginWatchSettings{.UseAutoLogin = true}; },
            .HideToTray = {},
            .SetTimerEnabled = {},
            .TellRefusal = {},
        });
    siteinfo login;
    login.url = site.Url("/login");
    login.loginid = "hong";
    login.loginpwd = "secret";

    const auto start = Clock::now();
    auto nextTick = start + std::chrono::seconds(1);
    watcher.BeginSiteLogin(login);
    while (site.PostedCount() == 0 && Clock::now() - start < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(milliseconds(5));
        calls.TakeAnswers();
        if (Clock::now() >= nextTick) {
            watcher.BrowserCheckTick();
            nextTick += std::chrono::seconds(1);
        }
    }
    const auto arrived = Clock::now();
    watcher.Reset();
    calls.Thread().Stop();
    if (site.PostedCount() == 0)
        return -1;
    return std::chrono::duration<double, std::milli>(arrived - start).count();
}

// The browser is started and has shown a page before the first run: "a
// browser already driven".
template <typename Browser>
std::vector<double> Runs(Browser& browser, testing::LoginSiteServer& site, int runs) {
    browser.ShellOpen(site.Url("/framed"));
    for (int i = 0; i < 600 && browser.Windows().empty(); ++i)
        std::this_thread::sleep_for(milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(OneLogin(browser, site));
    return times;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void Print(const char* name, const std::vector<double>& times) {
    std::printf("%-9s", name);
    for (const double t : times)
        std::printf(" %7.0f", t);
    std::printf("   median %6.0f ms\n", Median(times));
}

}  // namespace
}  // namespace fav

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const auto firefoxBinary = fav::testing::InstalledFirefox();
    if (!fav::LocateChromium() || !firefoxBinary) {
        std::fprintf(stderr, "login_time_bench: needs both Chromium and Firefox installed\n");
        return 1;
    }
    fav::testing::LoginSiteServer site;
    fav::testing::FakeOpener fallback;
    fav::testing::TempFolder profiles("favorite-login-bench");

    std::vector<double> chromiumTimes;
    std::vector<double> firefoxTimes;
    {
        fav::ChromiumBrowser chromium(fav::testing::HeadlessTestBrowser(profiles.Path()), fallback);
        chromiumTimes = fav::Runs(chromium, site, runs);
    }
    {
        fav::FirefoxOptions options =
            fav::testing::TestFirefoxOptions(*firefoxBinary, profiles.Path());
        options.CommandTimeout = std::chrono::milliseconds(3000);  // as in the client
        fav::FirefoxBrowser firefox(options, fallback);
        firefoxTimes = fav::Runs(firefox, site, runs);
    }
    std::printf("click to form at the site, headless, browser already running (ms):\n");
    fav::Print("chromium", chromiumTimes);
    fav::Print("firefox", firefoxTimes);
    const double chromium = fav::Median(chromiumTimes);
    if (chromium > 0)
        std::printf("firefox / chromium: %.2f\n", fav::Median(firefoxTimes) / chromium);
    return 0;
}
