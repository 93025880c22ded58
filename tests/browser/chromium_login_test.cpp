// The login watch against a real, headless Chromium and login pages served
// on loopback: what the page's server receives is what the user would send.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "browser/find_browser.h"
#include "browser/login_watch.h"
#include "browser/site_address.h"
#include "fake_browser.h"
#include "login_site_server.h"
#include "platform/chromium/chromium_browser.h"
#include "platform/chromium/chromium_dom.h"
#include "service/session_state.h"

namespace fav {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeOpener;
using testing::LoginSiteServer;

constexpr const char* kLoginId = "홍길동";
// Quotes, a backslash and markup must reach the page unchanged.
constexpr const char* kPassword = "p\"a\\ss'</script>&=비번";

class ChromiumLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LocateChromium())
            GTEST_SKIP() << "Chromium is not installed (Debian package chromium, or set "
                            "FAVORITE_BROWSER to a Chromium binary); skipping the real-browser "
                            "login tests";
        std::string pattern =
            (std::filesystem::path(::testing::TempDir()) / "favorite-browser-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        profileParent_ = pattern;
        ChromiumOptions options;
        options.Headless = true;
        options.ProfileParent = profileParent_;
        browser_ = std::make_unique<ChromiumBrowser>(options, fallback_);
    }

    void TearDown() override {
        browser_.reset();
        if (!profileParent_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(profileParent_, ignored);
        }
    }

    struct WatchOutcome {
        bool ended = false;
        bool filled = false;  // the tray hook runs only after a fill
    };

    // Runs one login watch to its end, ticking faster than the client's
    // timer; the watch's own clock stands still so it never expires here.
    WatchOutcome Login(const std::string& url, bool autoLogin) {
        int hides = 0;
        FakeClock clock;
        LoginWatcher watcher(*browser_, *browser_, clock,
                             LoginPatternLists{idPatterns_, pwdPatterns_, loginPatterns_},
                             LoginWatchHooks{
                                 .ReadSettings =
                                     [autoLogin] {
                                         return LoginWatchSettings{.UseAutoLogin = autoLogin,
                                                                   .LoginTray = true};
                                     },
                                 .HideToTray = [&hides] { ++hides; },
                                 .SetTimerEnabled = {},
                             });
        siteinfo site;
        site.url = url;
        site.loginid = kLoginId;
        site.loginpwd = kPassword;
        watcher.BeginSiteLogin(site);
        for (int tick = 0; watcher.IsWatching() && tick < 600; ++tick) {
            std::this_thread::sleep_for(50ms);
            watcher.BrowserCheckTick();
        }
        return {!watcher.IsWatching(), hides > 0};
    }

    ChromiumWindow& WindowOf(const std::string& url) {
        const auto window = FindBrowserByDomain(*browser_, DomainOfUrl(url));
        if (!window)
            throw std::runtime_error("no window shows " + url);
        windows_.push_back(window);
        return dynamic_cast<ChromiumWindow&>(*window);
    }

    LoginSiteServer server_;
    FakeOpener fallback_;
    std::filesystem::path profileParent_;
    std::unique_ptr<ChromiumBrowser> browser_;
    std::vector<std::shared_ptr<BrowserWindow>> windows_;
    std::vector<std::string> idPatterns_ = SplitAtLineFeeds("*userid*\n");
    std::vector<std::string> pwdPatterns_ = SplitAtLineFeeds("passwd\n");
    std::vector<std::string> loginPatterns_ = SplitAtLineFeeds("loginform\n");
};

TEST_F(ChromiumLoginTest, AutoLoginFillsAndSubmitsThroughThePagesHandler) {
    const WatchOutcome outcome = Login(server_.Url("/login"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);

    const auto posted = server_.FirstPosted(30s);
    ASSERT_TRUE(posted.has_value()) << "the form never arrived";
    EXPECT_EQ(posted->host, "127.0.0.1:" + std::to_string(server_.Port()));
    EXPECT_EQ(posted->userid, kLoginId);
    EXPECT_EQ(posted->passwd, kPassword);
    EXPECT_EQ(posted->by, "handler");
    EXPECT_TRUE(fallback_.opened.empty());
}

TEST_F(ChromiumLoginTest, WithoutAutoLoginTheFieldsWaitForTheUser) {
    const WatchOutcome outcome = Login(server_.Url("/login"), /*autoLogin=*/false);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);

    // The user submits; had the watch submitted, this page would be gone.
    WindowOf(server_.Url("/login")).Evaluate("submitByTest()");

    const auto posted = server_.FirstPosted(30s);
    ASSERT_TRUE(posted.has_value()) << "the form never arrived";
    EXPECT_EQ(posted->by, "test");
    EXPECT_EQ(posted->userid, kLoginId);
    EXPECT_EQ(posted->passwd, kPassword);
}

TEST_F(ChromiumLoginTest, AFormInAFrameOfTheSameSiteIsFilledAndSubmitted) {
    const WatchOutcome outcome = Login(server_.Url("/framed"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);

    const auto posted = server_.FirstPosted(30s);
    ASSERT_TRUE(posted.has_value()) << "the framed form never arrived";
    EXPECT_EQ(posted->host, "127.0.0.1:" + std::to_string(server_.Port()));
    EXPECT_EQ(posted->userid, kLoginId);
    EXPECT_EQ(posted->passwd, kPassword);
    EXPECT_EQ(posted->by, "handler");
}

TEST_F(ChromiumLoginTest, AFrameOfAnotherSiteNeverSeesTheLogin) {
    const WatchOutcome outcome = Login(server_.Url("/cross"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.filled);

    // Let the foreign frame send what it holds.
    WindowOf(server_.Url("/cross")).Evaluate("frames[0].postMessage('submit-by-test', '*')");

    const auto posted = server_.FirstPosted(30s);
    ASSERT_TRUE(posted.has_value()) << "the framed form never arrived";
    EXPECT_EQ(posted->host, "localhost:" + std::to_string(server_.Port()));
    EXPECT_EQ(posted->by, "test");
    EXPECT_EQ(posted->userid, "");
    EXPECT_EQ(posted->passwd, "");
}

// The client's end leaves the user's pages open: the browser runs on, and its
// profile goes only after the browser has closed.
TEST_F(ChromiumLoginTest, ABrowserLeftOpenOutlivesTheClientAndTakesItsProfileAlong) {
    browser_->LeaveOpenAtEnd();
    browser_->ShellOpen(server_.Url("/login"));
    ASSERT_TRUE(browser_->IsRunning());

    std::filesystem::path profile;
    for (const auto& entry : std::filesystem::directory_iterator(profileParent_))
        profile = entry.path();
    ASSERT_FALSE(profile.empty());
    std::error_code ec;
    const std::string lock = std::filesystem::read_symlink(profile / "SingletonLock", ec).string();
    ASSERT_FALSE(ec) << "Chromium marks the profile it runs on";
    const pid_t chromium = static_cast<pid_t>(std::stol(lock.substr(lock.rfind('-') + 1)));

    browser_.reset();  // the client ends

    std::this_thread::sleep_for(1s);
    EXPECT_EQ(::kill(chromium, 0), 0) << "the browser was closed with the client";
    EXPECT_TRUE(std::filesystem::exists(profile));

    // The user closes the browser (all of its processes; on a loaded machine
    // a browser still starting may take its time, so it is made to go).
    ::kill(-chromium, SIGTERM);
    for (int i = 0; i < 100 && ::kill(chromium, 0) == 0 && std::filesystem::exists(profile); ++i)
        std::this_thread::sleep_for(100ms);
    ::kill(-chromium, SIGKILL);
    for (int i = 0; i < 300 && std::filesystem::exists(profile); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(profile)) << "the profile outlived its browser";
}

}  // namespace
}  // namespace fav
