// The login watch against a real, headless browser (Chromium, and Firefox
// where the build has it) and login pages served on loopback: what the
// page's server receives is what the user would send. One suite runs over
// both adapters; what only one browser has is tested for it alone below.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "browser/find_browser.h"
#include "browser/login_watch.h"
#include "browser/open_pages.h"
#include "browser/site_address.h"
#include "fake_browser.h"
#include "login_site_server.h"
#include "login_watch_run.h"
#include "platform_core/chromium/chromium_browser.h"
#include "platform_core/chromium/chromium_window.h"
#include "service/session_state.h"
#include "test_browser_options.h"
#ifdef FAVORITE_TEST_FIREFOX
#include "firefox_test_support.h"
#endif

namespace fav {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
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

// A folder of the test's own, removed with it.
class ProfileParent final {
public:
    ProfileParent() {
        std::string pattern =
            (fs::path(::testing::TempDir()) / "favorite-browser-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~ProfileParent() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    ProfileParent(const ProfileParent&) = delete;
    ProfileParent& operator=(const ProfileParent&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// The profile folder under `parent` whose name starts with `prefix`, and the
// browser's process as the lock the browser keeps in it names it: the
// number after the last `separator` of the lock's target.
std::pair<fs::path, pid_t> ProfileAndLock(const fs::path& parent, std::string_view prefix,
                                          const char* lockName, char separator) {
    fs::path profile;
    for (const auto& entry : fs::directory_iterator(parent)) {
        if (entry.path().filename().string().starts_with(prefix))
            profile = entry.path();
    }
    std::error_code ec;
    const std::string lock = fs::read_symlink(profile / lockName, ec).string();
    if (ec || lock.rfind(separator) == std::string::npos)
        return {profile, -1};
    return {profile, static_cast<pid_t>(std::stol(lock.substr(lock.rfind(separator) + 1)))};
}

// What the suite needs of each adapter.
struct ChromiumAdapter {
    using Browser = ChromiumBrowser;
    using Window = ChromiumWindow;
    // Ticks of the watch and the wait for a form: Chromium starts quicker.
    static constexpr int kBeats = 600;
    static constexpr std::chrono::seconds kArrival{30};

    static std::optional<std::string> Installed() { return LocateChromium(); }
    static constexpr const char* kMissing =
        "Chromium is not installed (Debian package chromium, or set FAVORITE_BROWSER to a "
        "Chromium binary); skipping the real-browser login tests";
    static std::unique_ptr<Browser> Start(const std::string&, const fs::path& profiles,
                                          FakeOpener& fallback) {
        return std::make_unique<Browser>(testing::HeadlessTestBrowser(profiles), fallback);
    }
    static std::pair<fs::path, pid_t> RunningProfile(const fs::path& profiles) {
        return ProfileAndLock(profiles, "favorite-chromium-", "SingletonLock", '-');
    }
};

#ifdef FAVORITE_TEST_FIREFOX
struct FirefoxAdapter {
    using Browser = FirefoxBrowser;
    using Window = FirefoxWindow;
    static constexpr int kBeats = 1200;
    static constexpr std::chrono::seconds kArrival{60};

    static std::optional<std::string> Installed() { return testing::InstalledFirefox(); }
    static constexpr const char* kMissing =
        "Firefox is not installed (Debian package firefox-esr); skipping the real-browser tests";
    static std::unique_ptr<Browser> Start(const std::string& binary, const fs::path& profiles,
                                          FakeOpener& fallback) {
        return std::make_unique<Browser>(testing::TestFirefoxOptions(binary, profiles), fallback);
    }
    static std::pair<fs::path, pid_t> RunningProfile(const fs::path& profiles) {
        return ProfileAndLock(profiles, "", "lock", '+');
    }
};
#endif

template <typename Adapter>
class BrowserLoginTest : public ::testing::Test {
protected:
    using WatchOutcome = testing::WatchOutcome;
    using Window = typename Adapter::Window;
    static constexpr std::chrono::seconds kArrival = Adapter::kArrival;

    void SetUp() override {
        binary_ = Adapter::Installed();
        if (!binary_)
            GTEST_SKIP() << Adapter::kMissing;
        ASSERT_FALSE(profiles_.Path().empty());
        browser_ = Adapter::Start(*binary_, profiles_.Path(), fallback_);
    }

    void TearDown() override {
        windows_.clear();
        browser_.reset();
    }

    // A fresh browser, as the client's next start would have.
    void Restart() {
        windows_.clear();
        browser_.reset();
        browser_ = Adapter::Start(*binary_, profiles_.Path(), fallback_);
    }

    WatchOutcome Login(const std::string& url, bool autoLogin, bool startInBackground = false) {
        return testing::RunLoginWatch(
            *browser_, LoginPatternLists{idPatterns_, pwdPatterns_, loginPatterns_}, url, kLoginId,
            kPassword, autoLogin, Adapter::kBeats, startInBackground);
    }

    Window& WindowOf(const std::string& url) {
        const auto window = FindBrowserByDomain(*browser_, DomainOfUrl(url));
        if (!window)
            throw std::runtime_error("no window shows " + url);
        windows_.push_back(window);
        return dynamic_cast<Window&>(*window);
    }

    std::pair<fs::path, pid_t> RunningProfile() const {
        return Adapter::RunningProfile(profiles_.Path());
    }

    LoginSiteServer server_;
    FakeOpener fallback_;
    ProfileParent profiles_;
    std::optional<std::string> binary_;
    std::unique_ptr<typename Adapter::Browser> browser_;
    std::vector<std::shared_ptr<BrowserWindow>> windows_;
    std::vector<std::string> idPatterns_ = SplitAtLineFeeds("*userid*\n");
    std::vector<std::string> pwdPatterns_ = SplitAtLineFeeds("passwd\n");
    std::vector<std::string> loginPatterns_ = SplitAtLineFeeds("loginform\n");
};

#ifdef FAVORITE_TEST_FIREFOX
using Adapters = ::testing::Types<ChromiumAdapter, FirefoxAdapter>;
#else
using Adapters = ::testing::Types<ChromiumAdapter>;
#endif

class AdapterNames {
public:
    template <typename T>
    static std::string GetName(int) {
        if constexpr (std::is_same_v<T, ChromiumAdapter>)
            return "Chromium";
        else
            return "Firefox";
    }
};

TYPED_TEST_SUITE(BrowserLoginTest, Adapters, AdapterNames);

// The form arrives once, and the page's submit handler never ran: no event
// of the page's comes before the client's submission.
TYPED_TEST(BrowserLoginTest, AutoLoginFillsAndSubmitsOnceWithoutThePagesHandlers) {
    const auto outcome = this->Login(this->server_.Url("/login"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);

    const auto posted = this->server_.FirstPosted(this->kArrival);
    ASSERT_TRUE(posted.has_value()) << "the form never arrived";
    EXPECT_EQ(posted->host, "127.0.0.1:" + std::to_string(this->server_.Port()));
    EXPECT_EQ(posted->userid, kLoginId);
    EXPECT_EQ(posted->passwd, kPassword);
    EXPECT_EQ(posted->by, "");
    EXPECT_TRUE(this->fallback_.opened.empty());
    std::this_thread::sleep_for(kSecondPostWait);
    EXPECT_EQ(this->server_.PostedCount(), 1u);
}

TYPED_TEST(BrowserLoginTest, WithoutAutoLoginTheFieldsWaitForTheUser) {
    const auto outcome = this->Login(this->server_.Url("/login"), /*autoLogin=*/false);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);

    // The user submits; had the watch submitted, this page would be gone.
    this->WindowOf(this->server_.Url("/login")).Evaluate(kSubmitByTest);

    const auto posted = this->server_.FirstPosted(this->kArrival);
    ASSERT_TRUE(posted.has_value()) << "the form never arrived";
    EXPECT_EQ(posted->by, "test");
    EXPECT_EQ(posted->userid, kLoginId);
    EXPECT_EQ(posted->passwd, kPassword);
}

TYPED_TEST(BrowserLoginTest, AFormInAFrameOfTheSameSiteIsFilledAndSubmitted) {
    const auto outcome = this->Login(this->server_.Url("/framed"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);

    const auto posted = this->server_.FirstPosted(this->kArrival);
    ASSERT_TRUE(posted.has_value()) << "the framed form never arrived";
    EXPECT_EQ(posted->host, "127.0.0.1:" + std::to_string(this->server_.Port()));
    EXPECT_EQ(posted->userid, kLoginId);
    EXPECT_EQ(posted->passwd, kPassword);
    EXPECT_EQ(posted->by, "");
}

TYPED_TEST(BrowserLoginTest, AFrameOfAnotherSiteNeverSeesTheLogin) {
    const auto outcome = this->Login(this->server_.Url("/cross"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.filled);

    // Let the foreign frame send what it holds.
    this->WindowOf(this->server_.Url("/cross"))
        .Evaluate("frames[0].postMessage('submit-by-test', '*')");

    const auto posted = this->server_.FirstPosted(this->kArrival);
    ASSERT_TRUE(posted.has_value()) << "the framed form never arrived";
    EXPECT_EQ(posted->host, "localhost:" + std::to_string(this->server_.Port()));
    EXPECT_EQ(posted->by, "test");
    EXPECT_EQ(posted->userid, "");
    EXPECT_EQ(posted->passwd, "");
}

// The first login starts the browser, on a thread of its own as in the
// client: the page the browser opens on its command line is the one filled.
TYPED_TEST(BrowserLoginTest, TheFirstLoginFillsThePageOfABrowserStartedInTheBackground) {
    const auto outcome = this->Login(this->server_.Url("/login"), /*autoLogin=*/true,
                                     /*startInBackground=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);
    const auto posted = this->server_.FirstPosted(this->kArrival);
    ASSERT_TRUE(posted.has_value()) << "the form never arrived";
    EXPECT_EQ(posted->passwd, kPassword);
    EXPECT_EQ(this->browser_->Windows().size(), 1u);
}

// Another site on the same host is open at its login page: the login of
// this site goes into the page opened for it, and that other page is left
// as it was.
TYPED_TEST(BrowserLoginTest, AnotherSitesPageOnTheSameHostIsLeftAlone) {
    using BrowserWindow = typename TestFixture::Window;
    const std::string ticket = this->browser_->OpenPage(this->server_.Url("/login"));
    ASSERT_FALSE(ticket.empty());
    auto pageOfA = [&]() -> BrowserWindow& {
        const auto window = this->browser_->PageOf(ticket);
        if (!window)
            throw std::runtime_error("site A's page has gone");
        this->windows_.push_back(window);
        return dynamic_cast<BrowserWindow&>(*window);
    };
    bool loaded = false;
    for (int i = 0; i < TypeParam::kBeats * 2 && !loaded; ++i) {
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

    const auto outcome =
        this->Login(this->server_.Url("/login?action=%2Fsubmit%3Fsite%3Db"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);
    const auto posted = this->server_.FirstPosted(this->kArrival);
    ASSERT_TRUE(posted.has_value()) << "site B's form never arrived";
    EXPECT_EQ(posted->site, "b");
    EXPECT_EQ(posted->userid, kLoginId);
    std::this_thread::sleep_for(kSecondPostWait);
    EXPECT_EQ(this->server_.PostedCount(), 1u);
    EXPECT_EQ(pageOfA().Evaluate("document.forms[0].elements.userid.value + '|' + "
                                 "document.forms[0].elements.passwd.value"),
              "|");
}

// A page that lies to scripts of its own world about where its form posts,
// or turns the form elsewhere as it is sent, gets the login never to
// another host.
TYPED_TEST(BrowserLoginTest, APageCannotTurnTheLoginToAnotherHost) {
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
        {"turns a copy of the form in an inline formdata handler", "inline-onformdata=" + away,
         false},
        {"turns a copy of the form in an inline submit handler", "inline-onsubmit=" + away, false},
        {"turns a copy of the form in inline handlers of its fields", "inline-inputs=" + away,
         false},
        // submit() sends to the form's own address, not to the button's
        // the checks read.
        {"posts elsewhere past a login button to the site",
         "action=" + away + "&formaction=%2Fsubmit", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome =
            this->Login(this->server_.Url("/login?" + c.query), /*autoLogin=*/true);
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
            // Sent once, to the site's own address the checks read, with
            // every field the page's form holds and nothing of its handlers.
            const auto posted = this->server_.FirstPosted(this->kArrival);
            ASSERT_TRUE(posted.has_value()) << "the form never arrived";
            EXPECT_EQ(posted->userid, kLoginId);
            EXPECT_EQ(posted->passwd, kPassword);
            EXPECT_EQ(posted->by, "");
        }
        std::this_thread::sleep_for(kSecondPostWait);
        EXPECT_EQ(other.PostedCount(), 0u) << "the login went to another host";
        EXPECT_EQ(this->server_.PostedCount(), sent ? 1u : 0u);
        this->server_.ClearPosted();
    }
}

// The form the client sends in the page form's place carries each value the
// page's form would send, and only those.
TYPED_TEST(BrowserLoginTest, TheSentFormCarriesTheValuesOfThePagesFormAlone) {
    const auto outcome = this->Login(this->server_.Url("/login?extras=1"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);
    const auto posted = this->server_.FirstPosted(this->kArrival);
    ASSERT_TRUE(posted.has_value()) << "the form never arrived";
    const std::multimap<std::string, std::string> expected = {
        {"name", ""},          {"action", ""},       {"by", ""},
        {"query", ""},         {"userid", kLoginId}, {"passwd", kPassword},
        {"remember", "yes"},   {"lang", "ko"},       {"realm", "b"},
        {"many", "x"},         {"many", "z"},        {"note", "줄 하나\r\n둘"},
        {"outside", "belongs"}};
    EXPECT_EQ(posted->fields, expected);
}

// The id on one page, the password on the next, in the same tab.
TYPED_TEST(BrowserLoginTest, ATwoStepLoginGetsItsPasswordOnTheSecondPage) {
    const auto outcome = this->Login(this->server_.Url("/step1"), /*autoLogin=*/true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.filled);
    EXPECT_TRUE(outcome.refusals.empty());
    const auto posted = this->server_.FirstPosted(this->kArrival);
    ASSERT_TRUE(posted.has_value()) << "the password page was never sent";
    EXPECT_EQ(posted->userid, kLoginId);
    EXPECT_EQ(posted->passwd, kPassword);
    EXPECT_EQ(this->server_.IdSteps(), 1);
    std::this_thread::sleep_for(kSecondPostWait);
    EXPECT_EQ(this->server_.PostedCount(), 1u);
    EXPECT_EQ(this->server_.IdSteps(), 1);
}

// The client's end leaves the user's pages open: the browser runs on, and its
// profile goes only after the browser has closed.
TYPED_TEST(BrowserLoginTest, ABrowserLeftOpenOutlivesTheClientAndTakesItsProfileAlong) {
    this->browser_->LeaveOpenAtEnd();
    this->browser_->ShellOpen(this->server_.Url("/alive"));
    ASSERT_TRUE(this->browser_->IsRunning());

    const auto [profile, browser] = this->RunningProfile();
    ASSERT_FALSE(profile.empty());
    ASSERT_GT(browser, 0) << "the browser marks the profile it runs on";
    ASSERT_TRUE(this->server_.WaitForBeats(1, this->kArrival)) << "the page never ran";

    this->browser_.reset();  // the client ends

    // The page goes on asking after the client has gone: the browser runs on.
    const int beatsAtTheEnd = this->server_.Beats();
    EXPECT_TRUE(this->server_.WaitForBeats(beatsAtTheEnd + 3, this->kArrival))
        << "the browser was closed with the client";
    EXPECT_EQ(::kill(browser, 0), 0);
    EXPECT_TRUE(fs::exists(profile));

    // The user closes the browser (all of its processes; on a loaded machine
    // a browser still starting may take its time, so it is made to go).
    ::kill(-browser, SIGTERM);
    for (int i = 0; i < 100 && ::kill(browser, 0) == 0 && fs::exists(profile); ++i)
        std::this_thread::sleep_for(100ms);
    ::kill(-browser, SIGKILL);
    for (int i = 0; i < 300 && fs::exists(profile); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(profile)) << "the profile outlived its browser";
}

// What Chromium alone is tested for.
class ChromiumLoginTest : public BrowserLoginTest<ChromiumAdapter> {
protected:
    static std::string ProcFile(pid_t pid, const char* name) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::replace(text.begin(), text.end(), '\0', '\n');
        return text;
    }
};

// Sets an environment variable for one test and puts it back.
class ScopedEnvironment final {
public:
    ScopedEnvironment(const char* name, const fs::path& value) : name_(name) {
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
        Restart();  // a fresh browser and page for the next case
        other.ClearPosted();
    }
}

// The browser the tests start resolves no name through the system, and the
// client's browser writes no crash database outside its own profile.
TEST_F(ChromiumLoginTest, TheBrowserAsksNoNameServerAndKeepsCrashDataInItsProfile) {
    const fs::path home = profiles_.Path() / "home";
    fs::create_directories(home);
    ScopedEnvironment homeVariable("HOME", home);
    ScopedEnvironment configVariable("XDG_CONFIG_HOME", home / ".config");
    Restart();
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
    EXPECT_FALSE(fs::exists(home / ".config" / "chromium"));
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
    const auto ours = fs::read_symlink("/proc/self/ns/net", ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(chromium) + "/ns/net", ec), ours);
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

#ifdef FAVORITE_TEST_FIREFOX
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

// What Firefox alone is tested for (Chromium's page list has a test of its
// own, chromium_open_pages_test).
class FirefoxLoginTest : public BrowserLoginTest<FirefoxAdapter> {};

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
        ASSERT_TRUE(server_.FirstPosted(kArrival).has_value());
        std::this_thread::sleep_for(kSecondPostWait);
        EXPECT_EQ(server_.PostedCount(), 1u);
    }
    // Tabs of one window: every page shares the first page's window.
    EXPECT_EQ(browser_->Windows().size(), std::size_t(kLogins));
    const nlohmann::json windowsOfBrowser =
        browser_->BrowserConnection().Call("browser.getClientWindows", nlohmann::json::object());
    EXPECT_EQ(windowsOfBrowser.value("clientWindows", nlohmann::json::array()).size(), 1u);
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
        if (open.size() == 2 && open[0].title == "login" && open[1].title == "메일 | 받은편지함")
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].url, server_.Url("/login"));
    EXPECT_EQ(open[0].title, "login");
    EXPECT_EQ(open[1].url, mail.Url());
    EXPECT_EQ(open[1].title, "메일 | 받은편지함");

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
    const fs::path profile = RunningProfile().first;
    ASSERT_FALSE(profile.empty());
    EXPECT_EQ(fs::status(profile).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ifstream in(profile / "user.js");
    const std::string prefs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(prefs.find("user_pref(\"signon.rememberSignons\", false);"), std::string::npos);
}

// Closing the browser with the client (the tests' way, and a change of
// browser in the settings when told not to leave it) removes the profile too.
TEST_F(FirefoxLoginTest, ABrowserClosedWithTheClientTakesItsProfileAlong) {
    browser_->ShellOpen(server_.Url("/login"));
    ASSERT_TRUE(browser_->IsRunning());
    const fs::path profile = RunningProfile().first;
    ASSERT_FALSE(profile.empty());

    browser_.reset();
    for (int i = 0; i < 300 && fs::exists(profile); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(profile)) << "the profile outlived its browser";
}
#endif

}  // namespace
}  // namespace fav

#ifdef FAVORITE_TEST_FIREFOX
FAVORITE_QT_TEST_MAIN()
#endif
