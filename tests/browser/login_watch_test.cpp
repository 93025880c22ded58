#include "browser/login_watch.h"

#include <gtest/gtest.h>

#include "browser/site_address.h"
#include "fake_browser.h"
#include "service/session_state.h"

namespace fav {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeDocument;
using testing::FakeElement;
using testing::FakeOpener;
using testing::FakeWindow;
using testing::FakeWindowList;
using testing::Form;
using testing::PasswordInput;
using testing::TextInput;

// A browser whose windows appear when a site is opened, and a main window
// that records its timer and tray.
class LoginWatchTest : public ::testing::Test {
protected:
    class OpeningBrowser final : public ShellOpener {
    public:
        explicit OpeningBrowser(LoginWatchTest& test) : test_(test) {}
        void ShellOpen(const std::string& target) override {
            test_.opener.ShellOpen(target);
            if (test_.openedPage)
                test_.windows.windows.push_back(
                    std::make_shared<FakeWindow>(target, test_.openedPage));
        }

    private:
        LoginWatchTest& test_;
    };

    LoginWatchTest() {
        form = Form("loginform", "", "");
        id = TextInput("userid");
        pwd = PasswordInput("passwd");
        openedPage = LoginPage("http://example.com/login");
    }

    std::shared_ptr<FakeDocument> LoginPage(const char* url, const char* state = "complete") {
        auto doc = std::make_shared<FakeDocument>(url, state);
        doc->elements = {form, id, pwd};
        return doc;
    }

    static siteinfo Site(const char* url) {
        siteinfo site;
        site.url = url;
        site.loginid = "hong";
        site.loginpwd = "s3cret";
        return site;
    }

    std::shared_ptr<FakeWindow> OpenedWindow() const {
        return windows.windows.empty() ? nullptr : windows.windows.back();
    }

    int FillPasses() const { return openedPage ? openedPage->allReads : 0; }

    FakeWindowList windows;
    FakeOpener opener;
    OpeningBrowser browser{*this};
    FakeClock clock;
    std::vector<std::string> idPatterns = SplitAtLineFeeds("*userid*\n");
    std::vector<std::string> pwdPatterns = SplitAtLineFeeds("passwd\n");
    std::vector<std::string> loginPatterns = SplitAtLineFeeds("loginform\n");
    LoginWatchSettings settings{.UseAutoLogin = true, .LoginTray = false};
    bool timerEnabled = false;
    int timerSwitches = 0;
    int hiddenToTray = 0;
    // How the watch reaches the main window: recorded here.
    LoginWatchHooks Hooks() {
        return LoginWatchHooks{
            .ReadSettings = [this] { return settings; },
            .HideToTray = [this] { ++hiddenToTray; },
            .SetTimerEnabled =
                [this](bool on) {
                    timerEnabled = on;
                    ++timerSwitches;
                },
            .TellRefusal = [this](const LoginFillResult& refused) { refusals.push_back(refused); },
        };
    }
    testing::InlineBrowserCalls calls{windows, browser};
    LoginWatcher watcher{calls, clock, LoginPatternLists{idPatterns, pwdPatterns, loginPatterns},
                         Hooks()};
    std::vector<LoginFillResult> refusals;

    // A watcher whose looks wait on `held` until the test runs them: a
    // browser slower than the window's ticks.
    std::unique_ptr<LoginWatcher> SlowWatcher() {
        return std::make_unique<LoginWatcher>(
            held, clock, LoginPatternLists{idPatterns, pwdPatterns, loginPatterns}, Hooks());
    }
    testing::HeldBrowserCalls held{windows, browser};

    std::shared_ptr<FakeElement> form;
    std::shared_ptr<FakeElement> id;
    std::shared_ptr<FakeElement> pwd;
    std::shared_ptr<FakeDocument> openedPage;
};

TEST_F(LoginWatchTest, OpensTheSiteAndFillsItsPageOnce) {
    watcher.BeginSiteLogin(Site(" example.com/login "));

    EXPECT_EQ(watcher.WatchDomain, "example.com");
    ASSERT_EQ(opener.opened, std::vector<std::string>{"http://example.com/login"});
    // The direct tick found the complete page at once.
    EXPECT_EQ(id->value, "hong");
    EXPECT_EQ(pwd->value, "s3cret");
    EXPECT_TRUE(form->Submitted());
    EXPECT_FALSE(watcher.IsWatching());
    EXPECT_FALSE(timerEnabled);
    EXPECT_EQ(OpenedWindow()->broughtToFront, 1);

    // One fill pass per watch: later ticks do nothing.
    watcher.BrowserCheckTick();
    EXPECT_EQ(FillPasses(), 1);
}

TEST_F(LoginWatchTest, StartLoginWatchOpensTheAddressExactlyAsGiven) {
    watcher.WatchDomain = "example.com";
    watcher.StartLoginWatch(Site("http://EXAMPLE.com/login?x=1"));
    EXPECT_EQ(opener.opened, std::vector<std::string>{"http://EXAMPLE.com/login?x=1"});
}

TEST_F(LoginWatchTest, AnOpenWindowOfTheDomainIsFilledWithoutOpeningOrNavigating) {
    auto board = LoginPage("http://www.example.com/board");
    auto existing = std::make_shared<FakeWindow>("http://www.example.com/board", board);
    windows.windows.push_back(existing);
    openedPage = nullptr;

    watcher.BeginSiteLogin(Site("http://example.com/login"));

    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(existing->locationUrl, "http://www.example.com/board");
    EXPECT_EQ(id->value, "hong");
    EXPECT_FALSE(watcher.IsWatching());
}

TEST_F(LoginWatchTest, AnAddressWithoutHostStartsNoWatch) {
    watcher.BeginSiteLogin(Site("http:/example.com"));

    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(watcher.WatchDomain.empty());
    EXPECT_FALSE(watcher.IsWatching());
    EXPECT_FALSE(timerEnabled);
}

TEST_F(LoginWatchTest, ASiteWithoutHostEndsARunningWatch) {
    openedPage->readyState = "loading";
    watcher.BeginSiteLogin(Site("http://example.com/login"));
    ASSERT_TRUE(watcher.IsWatching());

    watcher.BeginSiteLogin(Site("http:/nohost"));

    EXPECT_FALSE(watcher.IsWatching());
    EXPECT_FALSE(timerEnabled);
}

TEST_F(LoginWatchTest, ALoadingPageIsBroughtToTheFrontEveryTickAndFilledWhenComplete) {
    openedPage->readyState = "loading";
    watcher.BeginSiteLogin(Site("http://example.com/login"));
    ASSERT_TRUE(watcher.IsWatching());
    EXPECT_TRUE(timerEnabled);

    clock.now += 1s;
    watcher.BrowserCheckTick();
    clock.now += 1s;
    openedPage->readyState = "interactive";
    watcher.BrowserCheckTick();
    EXPECT_FALSE(id->written);
    EXPECT_EQ(OpenedWindow()->broughtToFront, 3);

    clock.now += 1s;
    openedPage->readyState = "complete";
    watcher.BrowserCheckTick();

    EXPECT_EQ(id->value, "hong");
    EXPECT_FALSE(watcher.IsWatching());
    EXPECT_EQ(OpenedWindow()->broughtToFront, 4);  // once more after the fill
    EXPECT_EQ(FillPasses(), 1);
}

TEST_F(LoginWatchTest, TheWatchExpiresAfterMoreThanThirtyWholeSeconds) {
    const struct {
        std::chrono::seconds elapsed;
        bool fills;
    } cases[] = {{30s, true}, {31s, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed.count());
        windows.windows.clear();
        id->written = false;
        openedPage = LoginPage("http://example.com/login", "loading");
        watcher.BeginSiteLogin(Site("http://example.com/login"));
        ASSERT_TRUE(watcher.IsWatching());

        clock.now += c.elapsed;
        openedPage->readyState = "complete";
        watcher.BrowserCheckTick();

        EXPECT_EQ(id->written, c.fills);
        EXPECT_FALSE(watcher.IsWatching());
        EXPECT_FALSE(timerEnabled);
    }
}

TEST_F(LoginWatchTest, NoWindowOfTheDomainKeepsWatchingUntilExpiry) {
    openedPage = nullptr;  // the browser never shows the site
    watcher.BeginSiteLogin(Site("http://example.com/login"));
    for (int second = 1; second <= 30; ++second) {
        clock.now += 1s;
        watcher.BrowserCheckTick();
        ASSERT_TRUE(watcher.IsWatching()) << second;
    }
    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_FALSE(watcher.IsWatching());
}

TEST_F(LoginWatchTest, TheBlankPlaceholderOfANewWindowIsNotTakenForThePage) {
    // The window already reports the site's address while its document is
    // still the blank page every new window starts with.
    auto placeholder = std::make_shared<FakeDocument>("about:blank", "complete");
    placeholder->elements = {TextInput("userid")};
    openedPage = placeholder;
    watcher.BeginSiteLogin(Site("http://example.com/login"));

    EXPECT_TRUE(watcher.IsWatching());
    EXPECT_EQ(placeholder->allReads, 0);

    OpenedWindow()->doc = LoginPage("http://example.com/login");
    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_EQ(id->value, "hong");
    EXPECT_FALSE(watcher.IsWatching());
}

TEST_F(LoginWatchTest, TrayAfterLoginHidesOnlyAfterAFill) {
    const struct {
        const char* name;
        bool loginTray;
        bool autoLogin;
        bool pageHasInputs;
        int hides;
    } cases[] = {
        {"filled, tray on", true, true, true, 1},
        {"filled, tray on, auto-login off", true, false, true, 1},
        {"filled, tray off", false, true, true, 0},
        {"nothing filled, tray on", true, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        windows.windows.clear();
        hiddenToTray = 0;
        form->calls.clear();
        settings = {.UseAutoLogin = c.autoLogin, .LoginTray = c.loginTray};
        openedPage = LoginPage("http://example.com/login");
        if (!c.pageHasInputs)
            openedPage->elements = {form, TextInput("query")};

        watcher.BeginSiteLogin(Site("http://example.com/login"));

        EXPECT_EQ(hiddenToTray, c.hides);
        EXPECT_EQ(form->Submitted(), c.autoLogin);
        EXPECT_FALSE(watcher.IsWatching());  // the watch ends either way
    }
}

TEST_F(LoginWatchTest, APageWithoutMatchingInputsEndsTheWatch) {
    openedPage->elements = {TextInput("query")};
    watcher.BeginSiteLogin(Site("http://example.com/login"));

    EXPECT_FALSE(watcher.IsWatching());
    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_EQ(FillPasses(), 1);
}

TEST_F(LoginWatchTest, ABrowserFailureEndsOnlyThatTick) {
    openedPage->readyState = "loading";
    watcher.BeginSiteLogin(Site("http://example.com/login"));

    windows.fail = true;
    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_TRUE(watcher.IsWatching());

    windows.fail = false;
    openedPage->failReadyState = true;
    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_TRUE(watcher.IsWatching());
    EXPECT_TRUE(timerEnabled);

    openedPage->failReadyState = false;
    openedPage->readyState = "complete";
    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_EQ(id->value, "hong");
}

TEST_F(LoginWatchTest, ANewWatchUsesTheNewSitesLogin) {
    openedPage->readyState = "loading";
    watcher.BeginSiteLogin(Site("http://example.com/login"));

    siteinfo other = Site("http://example.com/login");
    other.loginid = "kim";
    other.loginpwd = "other";
    watcher.BeginSiteLogin(other);  // the window is open: nothing opened
    EXPECT_EQ(opener.opened.size(), 1u);

    openedPage->readyState = "complete";
    watcher.BrowserCheckTick();
    EXPECT_EQ(id->value, "kim");
    EXPECT_EQ(pwd->value, "other");
}

TEST_F(LoginWatchTest, ResetEndsTheWatch) {
    openedPage->readyState = "loading";
    watcher.BeginSiteLogin(Site("http://example.com/login"));

    watcher.Reset();
    openedPage->readyState = "complete";
    watcher.BrowserCheckTick();

    EXPECT_FALSE(watcher.IsWatching());
    EXPECT_FALSE(timerEnabled);
    EXPECT_TRUE(watcher.WatchDomain.empty());
    EXPECT_FALSE(id->written);
}

TEST_F(LoginWatchTest, AFormSendingElsewhereIsToldOnceAndFilledNever) {
    openedPage->readyState = "loading";
    form->target = "http://127.0.0.2/steal";
    pwd->target = "http://127.0.0.2/steal";
    watcher.BeginSiteLogin(Site("http://example.com/login"));
    for (int second = 1; second <= 3; ++second) {
        clock.now += 1s;
        openedPage->readyState = "complete";
        watcher.BrowserCheckTick();
    }

    EXPECT_FALSE(id->written);
    EXPECT_FALSE(pwd->written);
    EXPECT_TRUE(form->calls.empty());
    EXPECT_FALSE(watcher.IsWatching());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].refusal, FillRefusal::ForeignFormTarget);
    EXPECT_EQ(refusals[0].refusedTarget, "http://127.0.0.2/steal");
}

TEST_F(LoginWatchTest, AnHttpsSiteOpensItsOwnAddressBesideAPlainPageOfItsHost) {
    auto plainPage = LoginPage("http://example.com/login");
    auto plain = std::make_shared<FakeWindow>("http://example.com/login", plainPage);
    windows.windows.push_back(plain);
    auto securePage = std::make_shared<FakeDocument>("https://example.com/login");
    auto secureId = TextInput("userid");
    securePage->elements = {secureId};
    openedPage = securePage;

    watcher.BeginSiteLogin(Site("https://example.com/login"));

    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://example.com/login"});
    EXPECT_EQ(plainPage->allReads, 0);
    EXPECT_FALSE(id->written);
    EXPECT_EQ(secureId->value, "hong");
    EXPECT_TRUE(refusals.empty());
}

TEST_F(LoginWatchTest, AnHttpsSiteWhosePageTurnsOutPlainIsRefusedAndTold) {
    // The window reports https, the document it holds is plain http (a
    // redirect down to http while the watch looked).
    openedPage = LoginPage("http://example.com/login");
    watcher.WatchDomain = "example.com";
    windows.windows.push_back(std::make_shared<FakeWindow>("https://example.com/", openedPage));

    watcher.StartLoginWatch(Site("https://example.com/login"));

    EXPECT_FALSE(id->written);
    EXPECT_FALSE(pwd->written);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].refusal, FillRefusal::PageNotHttps);
}

TEST_F(LoginWatchTest, AnAddressThatIsNoWebAddressIsNeitherOpenedNorWatched) {
    for (const char* url : {"http://file:///etc/passwd", "http://javascript:alert(1)",
                            "http://exa mple.com/", "http://[::1/"}) {
        SCOPED_TRACE(url);
        opener.opened.clear();
        watcher.WatchDomain = DomainOfUrl(url);
        watcher.StartLoginWatch(Site(url));
        EXPECT_TRUE(opener.opened.empty());
        EXPECT_FALSE(watcher.IsWatching());
    }
}

// The looks run on the browser's thread; here they wait until the test
// runs them, so a browser that hangs can be stood in for without a thread.
TEST_F(LoginWatchTest, TicksWhileALookIsOutAreSkippedNotPiledUp) {
    openedPage->readyState = "loading";
    auto slow = SlowWatcher();
    slow->BeginSiteLogin(Site("http://example.com/login"));
    EXPECT_TRUE(slow->IsWatching());
    EXPECT_TRUE(slow->IsLooking());
    EXPECT_TRUE(opener.opened.empty());  // the opening is the look's
    ASSERT_EQ(held.Held(), 1u);

    for (int beat = 0; beat < 5; ++beat) {
        clock.now += 1s;
        slow->BrowserCheckTick();
    }
    EXPECT_EQ(held.Held(), 1u);

    held.RunNext();
    EXPECT_EQ(opener.opened, std::vector<std::string>{"http://example.com/login"});
    EXPECT_FALSE(slow->IsLooking());
    EXPECT_TRUE(slow->IsWatching());
    openedPage->readyState = "complete";
    slow->BrowserCheckTick();
    ASSERT_EQ(held.Held(), 1u);
    held.RunNext();
    EXPECT_EQ(id->value, "hong");
    EXPECT_FALSE(slow->IsWatching());
    EXPECT_FALSE(timerEnabled);
}

TEST_F(LoginWatchTest, TheWatchExpiresOnlyBetweenLooks) {
    openedPage->readyState = "loading";
    auto slow = SlowWatcher();
    slow->BeginSiteLogin(Site("http://example.com/login"));
    clock.now += LoginWatcher::kWatchLimit + 1s;
    slow->BrowserCheckTick();  // skipped: the look is still out
    EXPECT_TRUE(slow->IsWatching());
    held.RunNext();
    slow->BrowserCheckTick();
    EXPECT_FALSE(slow->IsWatching());
    EXPECT_EQ(held.Held(), 0u);
}

TEST_F(LoginWatchTest, ResetWhileALookIsOutWritesNothingAndDropsItsOutcome) {
    settings.LoginTray = true;
    auto slow = SlowWatcher();
    slow->BeginSiteLogin(Site("http://example.com/login"));
    ASSERT_EQ(held.Held(), 1u);

    // The main window unloads while the look waits on the browser.
    slow->Reset();
    EXPECT_FALSE(slow->IsWatching());
    EXPECT_FALSE(slow->IsLooking());
    const int switches = timerSwitches;

    held.RunNext();
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_FALSE(id->written);
    EXPECT_FALSE(pwd->written);
    EXPECT_FALSE(form->Submitted());
    EXPECT_EQ(hiddenToTray, 0);
    EXPECT_EQ(timerSwitches, switches);
    EXPECT_FALSE(slow->IsWatching());
}

TEST_F(LoginWatchTest, AnOutcomeAfterResetIsDropped) {
    settings.LoginTray = true;
    auto slow = SlowWatcher();
    slow->BeginSiteLogin(Site("http://example.com/login"));
    // The look filled the page before the unload; its outcome comes after.
    held.RunNextCallOnly();
    EXPECT_EQ(id->value, "hong");
    slow->Reset();
    const int switches = timerSwitches;
    held.RunNext();
    EXPECT_EQ(hiddenToTray, 0);
    EXPECT_EQ(timerSwitches, switches);
}

TEST_F(LoginWatchTest, ANewWatchLeavesTheEarlierSitesLookWithoutEffect) {
    auto slow = SlowWatcher();
    siteinfo first = Site("http://example.com/login");
    first.loginid = "old";
    slow->BeginSiteLogin(first);
    slow->BeginSiteLogin(Site("http://example.com/login"));
    ASSERT_EQ(held.Held(), 2u);

    held.RunNext();  // the first site's look: its watch is over
    EXPECT_FALSE(id->written);
    EXPECT_TRUE(slow->IsLooking());
    held.RunNext();
    EXPECT_EQ(id->value, "hong");
    EXPECT_FALSE(slow->IsWatching());
}

TEST_F(LoginWatchTest, AWatcherGoneBeforeItsOutcomeIsNotReached) {
    auto slow = SlowWatcher();
    slow->BeginSiteLogin(Site("http://example.com/login"));
    slow.reset();
    const int switches = timerSwitches;
    held.RunNext();
    EXPECT_FALSE(id->written);
    EXPECT_EQ(timerSwitches, switches);
}

}  // namespace
}  // namespace fav
