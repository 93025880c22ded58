// The login watch, the page list and the end of the client against a real,
// headless Firefox and login pages served on loopback: what the page's
// server receives is what the user would send.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "browser/find_browser.h"
#include "browser/login_watch.h"
#include "browser/open_pages.h"
#include "browser/site_address.h"
#include "fake_browser.h"
#include "firefox_test_support.h"
#include "login_site_server.h"
#include "login_watch_run.h"
#include "service/session_state.h"

namespace fav {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeOpener;
using testing::LoginSiteServer;

// A second site with a Korean title, for the page list.
class TitledPage final {
public:
    TitledPage() {
        server_.Get("/mail", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<!doctype html><html><head><meta charset=\"utf-8\">"
                "<title>메일 | 받은편지함</title></head><body>page</body></html>",
                "text/html; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~TitledPage() {
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mail"; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

constexpr const char* kLoginId = "홍길동";
// Quotes, a backslash and markup must reach the page unchanged.
constexpr const char* kPassword = "p\"a\\ss'</script>&=비번";
// The page's own script submits: asked from our scripts' sandbox, which
// cannot call the page's functions, through a message the page listens to.
constexpr const char* kSubmitByTest = "window.postMessage('submit-by-test', '*')";
// How long a second submission of the same form would take to arrive.
constexpr auto kSecondPostWait = std::chrono::milliseconds(1500);

class FirefoxLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        binary_ = testing::InstalledFirefox();
        if (!binary_)
            GTEST_SKIP() << "Firefox is not installed (Debian package firefox-esr); skipping "
                            "the real-browser tests";
        browser_ = std::make_unique<FirefoxBrowser>(
            testing::TestFirefoxOptions(*binary_, profiles_.Path()), fallback_);
    }

    void TearDown() override { browser_.reset(); }

    using WatchOutcome = testing::WatchOutcome;

    WatchOutcome Login(const std::string& url, bool autoLogin) {
        return testing::RunLoginWatch(*browser_,
                                      LoginPatternLists{idPatterns_, pwdPatterns_, loginPatterns_},
                                      url, kLoginId, kPassword, autoLogin, 1200);
    }

    FirefoxWindow& WindowOf(const std::string& url) {
        const auto window = FindBrowserByDomain(*browser_, DomainOfUrl(url));
        if (!window)
            throw std::runtime_error("no window shows " + url);
        windows_.push_back(window);
        return dynamic_cast<FirefoxWindow&>(*window);
    }

    std::filesystem::path OnlyProfile() const {
        std::filesystem::path profile;
        for (const auto& entry : std::filesystem::directory_iterator(profiles_.Path()))
            profile = entry.path();
        return profile;
    }

    LoginSiteServer server_;
    FakeOpener fallback_;
    testing::TempFolder profiles_{"favorite-firefox-test"};
    std::optional<std::string> binary_;
    std::unique_ptr<FirefoxBrowser> browser_;
    std::vector<std::shared_ptr<BrowserWindow>> windows_;
    std::vector<std::string> idPatterns_ = SplitAtLineFeeds("*userid*\n");
    std::vector<std::string> pwdPatterns_ = SplitAtLineFeeds("passwd\n");
    std::vector<std::string> loginPatterns_ = SplitAtLineFeeds("loginform\n");
};

// The form arrives once, and the page's submit handler never ran: no event
// of the page's comes before the client's submission.
TEST_F(FirefoxLoginTest, AutoLoginFillsAndSubmitsOnceWithoutThePagesHandlers) {
    const WatchOutcome outcome = Login(server_.Url("/login"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);

    const auto posted = server_.FirstPosted(60s);
    ASSERT_TRUE(posted.has_value()) << "the form never arrived";
    EXPECT_EQ(posted->host, "127.0.0.1:" + std::to_string(server_.Port()));
    EXPECT_EQ(posted->userid, kLoginId);
    EXPECT_EQ(posted->passwd, kPassword);
    EXPECT_EQ(posted->by, "");
    EXPECT_TRUE(fallback_.opened.empty());
    std::this_thread::sleep_for(kSecondPostWait);
    EXPECT_EQ(server_.PostedCount(), 1u);
}

TEST_F(FirefoxLoginTest, WithoutAutoLoginTheFieldsWaitForTheUser) {
    const WatchOutcome outcome = Login(server_.Url("/login"), /*autoLogin=*/false);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);

    // The user submits; had the watch submitted, this page would be gone.
    WindowOf(server_.Url("/login")).Evaluate(kSubmitByTest);

    const auto posted = server_.FirstPosted(60s);
    ASSERT_TRUE(posted.has_value()) << "the form never arrived";
    EXPECT_EQ(posted->by, "test");
    EXPECT_EQ(posted->userid, kLoginId);
    EXPECT_EQ(posted->passwd, kPassword);
}

TEST_F(FirefoxLoginTest, AFormInAFrameOfTheSameSiteIsFilledAndSubmitted) {
    const WatchOutcome outcome = Login(server_.Url("/framed"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);

    const auto posted = server_.FirstPosted(60s);
    ASSERT_TRUE(posted.has_value()) << "the framed form never arrived";
    EXPECT_EQ(posted->host, "127.0.0.1:" + std::to_string(server_.Port()));
    EXPECT_EQ(posted->userid, kLoginId);
    EXPECT_EQ(posted->passwd, kPassword);
    EXPECT_EQ(posted->by, "");
}

TEST_F(FirefoxLoginTest, AFrameOfAnotherSiteNeverSeesTheLogin) {
    const WatchOutcome outcome = Login(server_.Url("/cross"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.filled);

    // Let the foreign frame send what it holds.
    WindowOf(server_.Url("/cross")).Evaluate("frames[0].postMessage('submit-by-test', '*')");

    const auto posted = server_.FirstPosted(60s);
    ASSERT_TRUE(posted.has_value()) << "the framed form never arrived";
    EXPECT_EQ(posted->host, "localhost:" + std::to_string(server_.Port()));
    EXPECT_EQ(posted->by, "test");
    EXPECT_EQ(posted->userid, "");
    EXPECT_EQ(posted->passwd, "");
}

// Several logins in a row, as a user makes them: each site is sent once
// (Firefox used to send a form twice in about half the runs), in a tab of
// the one Firefox window.
TEST_F(FirefoxLoginTest, EachLoginIsSentOnceInATabOfItsOwn) {
    constexpr int kLogins = 4;
    for (int i = 0; i < kLogins; ++i) {
        SCOPED_TRACE(i);
        server_.ClearPosted();
        const WatchOutcome outcome = Login(server_.Url("/login"), /*autoLogin=*/true);
        ASSERT_TRUE(outcome.ended);
        ASSERT_TRUE(server_.FirstPosted(60s).has_value());
        std::this_thread::sleep_for(kSecondPostWait);
        EXPECT_EQ(server_.PostedCount(), 1u);
    }
    // Tabs of one window: every page shares the first page's window.
    EXPECT_EQ(browser_->Windows().size(), std::size_t(kLogins));
    const nlohmann::json windowsOfBrowser =
        browser_->BrowserConnection().Call("browser.getClientWindows", nlohmann::json::object());
    EXPECT_EQ(windowsOfBrowser.value("clientWindows", nlohmann::json::array()).size(), 1u);
}

// The first login starts the browser, on a thread of its own as in the
// client: the page the browser opens on its command line is the one filled.
TEST_F(FirefoxLoginTest, TheFirstLoginFillsThePageOfABrowserStartedInTheBackground) {
    const WatchOutcome outcome = testing::RunLoginWatch(
        *browser_, LoginPatternLists{idPatterns_, pwdPatterns_, loginPatterns_},
        server_.Url("/login"), kLoginId, kPassword, /*autoLogin=*/true, 1200,
        /*startInBackground=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);
    const auto posted = server_.FirstPosted(60s);
    ASSERT_TRUE(posted.has_value()) << "the form never arrived";
    EXPECT_EQ(posted->passwd, kPassword);
    EXPECT_EQ(browser_->Windows().size(), 1u);
}

// Another site on the same host is open at its login page: the login of
// this site goes into the page opened for it, and that other page is left
// as it was.
TEST_F(FirefoxLoginTest, AnotherSitesPageOnTheSameHostIsLeftAlone) {
    const std::string ticket = browser_->OpenPage(server_.Url("/login"));
    ASSERT_FALSE(ticket.empty());
    auto pageOfA = [&]() -> FirefoxWindow& {
        const auto window = browser_->PageOf(ticket);
        if (!window)
            throw std::runtime_error("site A's page has gone");
        windows_.push_back(window);
        return dynamic_cast<FirefoxWindow&>(*window);
    };
    bool loaded = false;
    for (int i = 0; i < 1200 && !loaded; ++i) {
        try {
            loaded = pageOfA().Evaluate("document.readyState") == "complete" &&
                     pageOfA().Evaluate("location.pathname") == "/login";
        } catch (const std::exception&) {
            // not there yet
        }
        if (!loaded)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(loaded);

    const WatchOutcome outcome =
        Login(server_.Url("/login?action=%2Fsubmit%3Fsite%3Db"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);
    const auto posted = server_.FirstPosted(60s);
    ASSERT_TRUE(posted.has_value()) << "site B's form never arrived";
    EXPECT_EQ(posted->site, "b");
    EXPECT_EQ(posted->userid, kLoginId);
    std::this_thread::sleep_for(kSecondPostWait);
    EXPECT_EQ(server_.PostedCount(), 1u);
    EXPECT_EQ(pageOfA().Evaluate("document.forms[0].elements.userid.value + '|' + "
                                 "document.forms[0].elements.passwd.value"),
              "|");
}

// A page that lies to scripts of its own world about where its form posts,
// or turns the form elsewhere as it is sent, gets the login never to
// another host.
TEST_F(FirefoxLoginTest, APageCannotTurnTheLoginToAnotherHost) {
    LoginSiteServer other("127.0.0.2");
    const std::string away = other.Url("/submit");
    const struct {
        const char* name;
        std::string query;
        bool refused;
    } cases[] = {
        {"lies about the action", "lie=" + away, true},
        {"turns the form in its submit handler", "onsubmit=" + away, false},
        {"turns the form in its formdata handler", "formdata=" + away, false},
        {"holds an element that turns any form", "hook=" + away, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WatchOutcome outcome = Login(server_.Url("/login?" + c.query), /*autoLogin=*/true);
        ASSERT_TRUE(outcome.ended);
        if (c.refused) {
            EXPECT_FALSE(outcome.filled);
            ASSERT_EQ(outcome.refusals.size(), 1u);
            EXPECT_EQ(outcome.refusals[0].refusal, FillRefusal::ForeignFormTarget);
            EXPECT_EQ(outcome.refusals[0].refusedTarget, away);
        }
        // A form holding elements of the page's own making is filled but
        // left for the user to send.
        const bool sent = !c.refused && c.query.rfind("hook=", 0) != 0;
        if (sent) {
            // Sent once, to the site's own address the checks read.
            const auto posted = server_.FirstPosted(60s);
            ASSERT_TRUE(posted.has_value()) << "the form never arrived";
            EXPECT_EQ(posted->passwd, kPassword);
        }
        std::this_thread::sleep_for(kSecondPostWait);
        EXPECT_EQ(other.PostedCount(), 0u) << "the login went to another host";
        EXPECT_EQ(server_.PostedCount(), sent ? 1u : 0u);
        server_.ClearPosted();
    }
}

// The id on one page, the password on the next, in the same tab.
TEST_F(FirefoxLoginTest, ATwoStepLoginGetsItsPasswordOnTheSecondPage) {
    const WatchOutcome outcome = Login(server_.Url("/step1"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);
    EXPECT_TRUE(outcome.refusals.empty());
    const auto posted = server_.FirstPosted(60s);
    ASSERT_TRUE(posted.has_value()) << "the password page was never sent";
    EXPECT_EQ(posted->userid, kLoginId);
    EXPECT_EQ(posted->passwd, kPassword);
    EXPECT_EQ(server_.IdSteps(), 1);
    std::this_thread::sleep_for(kSecondPostWait);
    EXPECT_EQ(server_.PostedCount(), 1u);
    EXPECT_EQ(server_.IdSteps(), 1);
}

// The site editor's list: every open page with its title, in the order
// opened, titles cleaned as file names.
TEST_F(FirefoxLoginTest, OpenPagesAreListedWithTheirTitles) {
    TitledPage mail;
    EXPECT_TRUE(ListOpenPages(*browser_).empty());  // Firefox is not running yet

    browser_->ShellOpen(server_.Url("/login"));
    browser_->ShellOpen(mail.Url());
    ASSERT_TRUE(fallback_.opened.empty());

    std::vector<OpenPage> open;
    for (int attempt = 0; attempt < 600; ++attempt) {
        open = ListOpenPages(*browser_);
        if (open.size() == 2 && open[0].title == "login" && open[1].title == "메일 _ 받은편지함")
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].url, server_.Url("/login"));
    EXPECT_EQ(open[0].title, "login");
    EXPECT_EQ(open[1].url, mail.Url());
    EXPECT_EQ(open[1].title, "메일 _ 받은편지함");

    // A page is found by its domain, and brought to the front.
    const auto window = FindBrowserByDomain(*browser_, DomainOfUrl(mail.Url()));
    ASSERT_NE(window, nullptr);
    EXPECT_NO_THROW(window->BringToFront());
}

// The profile Firefox runs on is the user's alone and carries our
// preferences.
TEST_F(FirefoxLoginTest, TheRunningBrowsersProfileIsPrivateAndOurs) {
    browser_->ShellOpen(server_.Url("/login"));
    ASSERT_TRUE(browser_->IsRunning());
    const auto profile = OnlyProfile();
    ASSERT_FALSE(profile.empty());
    EXPECT_EQ(std::filesystem::status(profile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    std::ifstream in(profile / "user.js");
    const std::string prefs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(prefs.find("user_pref(\"signon.rememberSignons\", false);"), std::string::npos);
}

// The client's end leaves the user's pages open: the browser runs on, and its
// profile goes only after the browser has closed.
TEST_F(FirefoxLoginTest, ABrowserLeftOpenOutlivesTheClientAndTakesItsProfileAlong) {
    browser_->LeaveOpenAtEnd();
    browser_->ShellOpen(server_.Url("/login"));
    ASSERT_TRUE(browser_->IsRunning());

    const std::filesystem::path profile = OnlyProfile();
    ASSERT_FALSE(profile.empty());
    std::error_code ec;
    const std::string lock = std::filesystem::read_symlink(profile / "lock", ec).string();
    ASSERT_FALSE(ec) << "Firefox marks the profile it runs on";
    const pid_t firefox = static_cast<pid_t>(std::stol(lock.substr(lock.rfind('+') + 1)));

    browser_.reset();  // the client ends

    std::this_thread::sleep_for(1s);
    EXPECT_EQ(::kill(firefox, 0), 0) << "the browser was closed with the client";
    EXPECT_TRUE(std::filesystem::exists(profile));

    // The user closes the browser (all of its processes).
    ::kill(-firefox, SIGTERM);
    for (int i = 0; i < 300 && std::filesystem::exists(profile); ++i)
        std::this_thread::sleep_for(100ms);
    ::kill(-firefox, SIGKILL);
    for (int i = 0; i < 300 && std::filesystem::exists(profile); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(profile)) << "the profile outlived its browser";
}

// Closing the browser with the client (the tests' way, and a change of
// browser in the settings when told not to leave it) removes the profile too.
TEST_F(FirefoxLoginTest, ABrowserClosedWithTheClientTakesItsProfileAlong) {
    browser_->ShellOpen(server_.Url("/login"));
    ASSERT_TRUE(browser_->IsRunning());
    const std::filesystem::path profile = OnlyProfile();
    ASSERT_FALSE(profile.empty());

    browser_.reset();
    for (int i = 0; i < 300 && std::filesystem::exists(profile); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(profile)) << "the profile outlived its browser";
}

}  // namespace
}  // namespace fav

FAVORITE_QT_TEST_MAIN()
