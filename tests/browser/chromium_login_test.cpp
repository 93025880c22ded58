// The login watch against a real, headless Chromium and login pages served
// on loopback: what the page's server receives is what the user would send.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "browser/find_browser.h"
#include "browser/login_watch.h"
#include "browser/site_address.h"
#include "fake_browser.h"
#include "login_site_server.h"
#include "login_watch_run.h"
#include "platform_core/chromium/chromium_browser.h"
#include "platform_core/chromium/chromium_dom.h"
#include "service/session_state.h"
#include "test_browser_options.h"

namespace fav {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeOpener;
using testing::LoginSiteServer;

constexpr const char* kLoginId = "홍길동";
// Quotes, a backslash and markup must reach the page unchanged.
constexpr const char* kPassword = "p\"a\\ss'</script>&=비번";
// The page's own script submits: asked from our scripts' world, which
// cannot call the page's functions, through a message the page listens to.
constexpr const char* kSubmitByTest = "window.postMessage('submit-by-test', '*')";
// How long a second submission of the same form would take to arrive.
constexpr auto kSecondPostWait = std::chrono::milliseconds(1500);

// Sets an environment variable for one test and puts it back.
class ScopedEnvironment final {
public:
    ScopedEnvironment(const char* name, const std::filesystem::path& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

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
        browser_ = std::make_unique<ChromiumBrowser>(testing::HeadlessTestBrowser(profileParent_),
                                                     fallback_);
    }

    void TearDown() override {
        browser_.reset();
        if (!profileParent_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(profileParent_, ignored);
        }
    }

    using WatchOutcome = testing::WatchOutcome;

    WatchOutcome Login(const std::string& url, bool autoLogin) {
        return testing::RunLoginWatch(*browser_,
                                      LoginPatternLists{idPatterns_, pwdPatterns_, loginPatterns_},
                                      url, kLoginId, kPassword, autoLogin, 600);
    }

    // The profile folder the running browser uses and the browser's process,
    // which Chromium names in the profile's lock.
    std::pair<std::filesystem::path, pid_t> RunningProfile() const {
        std::filesystem::path profile;
        for (const auto& entry : std::filesystem::directory_iterator(profileParent_)) {
            if (entry.path().filename().string().starts_with("favorite-chromium-"))
                profile = entry.path();
        }
        std::error_code ec;
        const std::string lock =
            std::filesystem::read_symlink(profile / "SingletonLock", ec).string();
        if (ec || lock.rfind('-') == std::string::npos)
            return {profile, -1};
        return {profile, static_cast<pid_t>(std::stol(lock.substr(lock.rfind('-') + 1)))};
    }

    static std::string ProcFile(pid_t pid, const char* name) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::replace(text.begin(), text.end(), '\0', '\n');
        return text;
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

// The form arrives once, and the page's submit handler never ran: no event
// of the page's comes before the client's submission.
TEST_F(ChromiumLoginTest, AutoLoginFillsAndSubmitsOnceWithoutThePagesHandlers) {
    const WatchOutcome outcome = Login(server_.Url("/login"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);

    const auto posted = server_.FirstPosted(30s);
    ASSERT_TRUE(posted.has_value()) << "the form never arrived";
    EXPECT_EQ(posted->host, "127.0.0.1:" + std::to_string(server_.Port()));
    EXPECT_EQ(posted->userid, kLoginId);
    EXPECT_EQ(posted->passwd, kPassword);
    EXPECT_EQ(posted->by, "");
    EXPECT_TRUE(fallback_.opened.empty());
    std::this_thread::sleep_for(kSecondPostWait);
    EXPECT_EQ(server_.PostedCount(), 1u);
}

TEST_F(ChromiumLoginTest, WithoutAutoLoginTheFieldsWaitForTheUser) {
    const WatchOutcome outcome = Login(server_.Url("/login"), /*autoLogin=*/false);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);

    // The user submits; had the watch submitted, this page would be gone.
    WindowOf(server_.Url("/login")).Evaluate(kSubmitByTest);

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
    EXPECT_EQ(posted->by, "");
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

// A page of the site whose login form posts to another host (another
// loopback address, as another machine would be): the stored login never
// leaves for it, whether the watch would submit or the user clicks.
TEST_F(ChromiumLoginTest, AFormPostingToAnotherHostGetsNothingAndTheUserIsToldOnce) {
    LoginSiteServer other("127.0.0.2");
    const struct {
        const char* name;
        std::string query;
    } cases[] = {
        {"the form's action", "action=" + other.Url("/submit")},
        {"the login button's formaction", "formaction=" + other.Url("/submit")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = server_.Url("/login?" + c.query);
        const WatchOutcome outcome = Login(page, /*autoLogin=*/true);
        ASSERT_TRUE(outcome.ended);
        EXPECT_FALSE(outcome.filled);
        ASSERT_EQ(outcome.refusals.size(), 1u);
        EXPECT_EQ(outcome.refusals[0].refusal, FillRefusal::ForeignFormTarget);
        EXPECT_EQ(outcome.refusals[0].refusedTarget, other.Url("/submit"));

        // The user presses the page's own login button.
        WindowOf(page).Evaluate("document.querySelector('[type=submit]').click()");
        const auto posted = other.FirstPosted(30s);
        ASSERT_TRUE(posted.has_value()) << "the page's own button sent nothing";
        EXPECT_EQ(posted->userid, "");
        EXPECT_EQ(posted->passwd, "");
        EXPECT_EQ(server_.PostedCount(), 0u);
        windows_.clear();
        browser_.reset();  // a fresh browser and page for the next case
        browser_ = std::make_unique<ChromiumBrowser>(testing::HeadlessTestBrowser(profileParent_),
                                                     fallback_);
        other.ClearPosted();
    }
}

// The first login starts the browser, on a thread of its own as in the
// client: the page the browser opens on its command line is the one filled.
TEST_F(ChromiumLoginTest, TheFirstLoginFillsThePageOfABrowserStartedInTheBackground) {
    const WatchOutcome outcome = testing::RunLoginWatch(
        *browser_, LoginPatternLists{idPatterns_, pwdPatterns_, loginPatterns_},
        server_.Url("/login"), kLoginId, kPassword, /*autoLogin=*/true, 600,
        /*startInBackground=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);
    const auto posted = server_.FirstPosted(30s);
    ASSERT_TRUE(posted.has_value()) << "the form never arrived";
    EXPECT_EQ(posted->passwd, kPassword);
    EXPECT_EQ(browser_->Windows().size(), 1u);
}

// Another site on the same host is open at its login page: the login of
// this site goes into the page opened for it, and that other page is left
// as it was.
TEST_F(ChromiumLoginTest, AnotherSitesPageOnTheSameHostIsLeftAlone) {
    const std::string ticket = browser_->OpenPage(server_.Url("/login"));
    ASSERT_FALSE(ticket.empty());
    auto pageOfA = [&]() -> ChromiumWindow& {
        const auto window = browser_->PageOf(ticket);
        if (!window)
            throw std::runtime_error("site A's page has gone");
        windows_.push_back(window);
        return dynamic_cast<ChromiumWindow&>(*window);
    };
    bool loaded = false;
    for (int i = 0; i < 600 && !loaded; ++i) {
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
    const auto posted = server_.FirstPosted(30s);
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
TEST_F(ChromiumLoginTest, APageCannotTurnTheLoginToAnotherHost) {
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
            const auto posted = server_.FirstPosted(30s);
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
TEST_F(ChromiumLoginTest, ATwoStepLoginGetsItsPasswordOnTheSecondPage) {
    const WatchOutcome outcome = Login(server_.Url("/step1"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);
    EXPECT_TRUE(outcome.refusals.empty());
    const auto posted = server_.FirstPosted(30s);
    ASSERT_TRUE(posted.has_value()) << "the password page was never sent";
    EXPECT_EQ(posted->userid, kLoginId);
    EXPECT_EQ(posted->passwd, kPassword);
    EXPECT_EQ(server_.IdSteps(), 1);
    std::this_thread::sleep_for(kSecondPostWait);
    EXPECT_EQ(server_.PostedCount(), 1u);
    EXPECT_EQ(server_.IdSteps(), 1);
}

// The browser the tests start resolves no name through the system, and the
// client's browser writes no crash database outside its own profile.
TEST_F(ChromiumLoginTest, TheBrowserAsksNoNameServerAndKeepsCrashDataInItsProfile) {
    const std::filesystem::path home = profileParent_ / "home";
    std::filesystem::create_directories(home);
    ScopedEnvironment homeVariable("HOME", home);
    ScopedEnvironment configVariable("XDG_CONFIG_HOME", home / ".config");
    browser_ =
        std::make_unique<ChromiumBrowser>(testing::HeadlessTestBrowser(profileParent_), fallback_);
    browser_->ShellOpen(server_.Url("/login"));
    ASSERT_TRUE(browser_->IsRunning());
    const auto [profile, chromium] = RunningProfile();
    ASSERT_GT(chromium, 0);

    const std::string commandLine = ProcFile(chromium, "cmdline");
    EXPECT_NE(commandLine.find(std::string("--host-resolver-rules=") +
                               testing::kLoopbackOnlyResolverRules),
              std::string::npos);
    EXPECT_NE(commandLine.find("--disable-breakpad"), std::string::npos);
    const std::string environment = ProcFile(chromium, "environ");
    EXPECT_NE(environment.find("BREAKPAD_DUMP_LOCATION=" + (profile / "Crash Reports").string()),
              std::string::npos);
    // A page has loaded: the browser is past its start-up.
    for (int i = 0; i < 200 && !FindBrowserByDomain(*browser_, DomainOfUrl(server_.Url("/"))); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(std::filesystem::exists(home / ".config" / "chromium"));
}

// Run through offline_run, the browser the tests start shares the test's
// network namespace, and that has no interface but loopback: nothing it does
// can leave the machine.
TEST_F(ChromiumLoginTest, TheBrowserHasNothingButLoopbackToSendOn) {
    const char* network = std::getenv("FAVORITE_TEST_NETWORK");
    if (network == nullptr || std::string_view(network) != "loopback-only")
        GTEST_SKIP() << "not in a network namespace of its own: "
                     << (network != nullptr ? network : "run without offline_run");
    browser_->ShellOpen(server_.Url("/login"));
    ASSERT_TRUE(browser_->IsRunning());
    const auto [profile, chromium] = RunningProfile();
    ASSERT_GT(chromium, 0);

    std::error_code ec;
    const auto ours = std::filesystem::read_symlink("/proc/self/ns/net", ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(chromium) + "/ns/net", ec),
              ours);
    // /proc/PID/net/dev lists the interfaces of that process's namespace:
    // two heading lines, then one line an interface, "name: counters".
    std::istringstream devices(ProcFile(chromium, "net/dev"));
    std::vector<std::string> interfaces;
    std::string line;
    std::getline(devices, line);
    std::getline(devices, line);
    while (std::getline(devices, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        interfaces.push_back(name);
    }
    EXPECT_EQ(interfaces, std::vector<std::string>{"lo"});
}

// The client's end leaves the user's pages open: the browser runs on, and its
// profile goes only after the browser has closed.
TEST_F(ChromiumLoginTest, ABrowserLeftOpenOutlivesTheClientAndTakesItsProfileAlong) {
    browser_->LeaveOpenAtEnd();
    browser_->ShellOpen(server_.Url("/login"));
    ASSERT_TRUE(browser_->IsRunning());

    const auto [profile, chromium] = RunningProfile();
    ASSERT_FALSE(profile.empty());
    ASSERT_GT(chromium, 0) << "Chromium marks the profile it runs on";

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
