// The time from the user's click on 로그인 to the site receiving the login
// form, in a Chromium and a Firefox the client already drives, side by side
// in one run: the watch ticks once a second as the main window's timer does,
// and the site is a login page on loopback.
//
//   tests/browser/offline_run build/bench/browser/login_time_bench [runs]
//
// A login whose form never reaches the site, or a page that never loads,
// fails the run; without both browsers it exits 77 (skipped). A CI smoke run
// makes one login in each.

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
#include "platform_core/chromium/chromium_window.h"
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

template <typename Browser>
std::vector<double> Phases(Browser& browser, testing::LoginSiteServer& site, int runs);

// The browser is started and has shown a page before the first run: "a
// browser already driven". Empty, with the reason on stderr, when a login
// failed.
template <typename Browser>
std::vector<double> Runs(const char* name, Browser& browser, testing::LoginSiteServer& site,
                         int runs) {
    browser.ShellOpen(site.Url("/framed"));
    for (int i = 0; i < 600 && browser.Windows().empty(); ++i)
        std::this_thread::sleep_for(milliseconds(50));
    if (browser.Windows().empty()) {
        std::fprintf(stderr, "login_time_bench: %s showed no window\n", name);
        return {};
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        times.push_back(OneLogin(browser, site));
        if (times.back() < 0) {
            std::fprintf(stderr, "login_time_bench: %s: the form never reached the site\n", name);
            return {};
        }
    }
    const std::vector<double> phases = Phases(browser, site, runs);
    if (phases.empty()) {
        std::fprintf(stderr,
                     "login_time_bench: %s: a page never loaded or its form never reached the "
                     "site\n",
                     name);
        return {};
    }
    std::printf("phases (median ms): open %.0f, load %.0f, fill and send %.0f, to the site %.0f\n",
                phases[0], phases[1], phases[2], phases[3]);
    return times;
}

double Median(std::vector<double> values);

double Since(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Where the time of one login goes, without the watch's ticks: opening the
// page, its load until complete as seen from the client, the fill pass, and
// the form's way to the site. Medians in ms; empty when a page never loaded
// or its form never reached the site.
template <typename Browser>
std::vector<double> Phases(Browser& browser, testing::LoginSiteServer& site, int runs) {
    const std::vector<std::string> idPatterns = SplitAtLineFeeds("*userid*\n");
    const std::vector<std::string> pwdPatterns = SplitAtLineFeeds("passwd\n");
    const std::vector<std::string> loginPatterns = SplitAtLineFeeds("loginform\n");
    std::vector<std::vector<double>> phases(4);
    const std::string url = site.Url("/login");
    for (int i = 0; i < runs; ++i) {
        site.ClearPosted();
        const auto start = Clock::now();
        const std::string ticket = browser.OpenPage(url);
        phases[0].push_back(Since(start));
        const auto opened = Clock::now();
        std::shared_ptr<HtmlDocument> doc;
        while (Since(opened) < 30000) {
            try {
                if (const auto window = browser.PageOf(ticket)) {
                    auto candidate = window->Document();
                    if (candidate &&
                        IsDocumentOfDomain(*candidate,
                                           "127.0.0.1:" + std::to_string(site.Port())) &&
                        candidate->ReadyState() == "complete") {
                        doc = candidate;
                        break;
                    }
                }
            } catch (const std::exception&) {
                // between two documents
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        phases[1].push_back(Since(opened));
        if (!doc)
            return {};
        const auto filling = Clock::now();
        std::shared_ptr<HtmlElement> form;
        const std::string domain = "127.0.0.1:" + std::to_string(site.Port());
        LoginFillRequest request{
            domain, "hong", "secret", LoginPatternLists{idPatterns, pwdPatterns, loginPatterns},
            true,   url};
        FillLoginPage(doc.get(), request, form);
        phases[2].push_back(Since(filling));
        const auto sent = Clock::now();
        site.FirstPosted(std::chrono::seconds(30));
        if (site.PostedCount() == 0)
            return {};
        phases[3].push_back(Since(sent));
    }
    std::vector<double> medians;
    for (auto& phase : phases)
        medians.push_back(Median(phase));
    return medians;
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
        std::fprintf(stderr,
                     "login_time_bench: needs both Chromium and Firefox installed: skipped\n");
        return 77;
    }
    fav::testing::LoginSiteServer site;
    fav::testing::FakeOpener fallback;
    fav::testing::TempFolder profiles("favorite-login-bench");

    std::vector<double> chromiumTimes;
    std::vector<double> firefoxTimes;
    {
        fav::ChromiumBrowser chromium(fav::testing::HeadlessTestBrowser(profiles.Path()), fallback);
        chromiumTimes = fav::Runs("chromium", chromium, site, runs);
    }
    if (chromiumTimes.empty())
        return 1;
    {
        fav::FirefoxOptions options =
            fav::testing::TestFirefoxOptions(*firefoxBinary, profiles.Path());
        options.CommandTimeout = std::chrono::milliseconds(3000);  // as in the client
        fav::FirefoxBrowser firefox(options, fallback);
        firefoxTimes = fav::Runs("firefox", firefox, site, runs);
    }
    if (firefoxTimes.empty())
        return 1;
    std::printf("click to form at the site, headless, browser already running (ms):\n");
    fav::Print("chromium", chromiumTimes);
    fav::Print("firefox", firefoxTimes);
    const double chromium = fav::Median(chromiumTimes);
    if (chromium > 0)
        std::printf("firefox / chromium: %.2f\n", fav::Median(firefoxTimes) / chromium);
    return 0;
}
