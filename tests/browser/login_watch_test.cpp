/*
 * Tests drive LoginWatcher against a fake browser whose windows appear when the watcher opens a
 * site, with a fake clock and hooks that record the timer, tray and refusals in the fixture. Each
 * test starts a watch with BeginSiteLogin, or sets WatchDomain and calls StartLoginWatch, then
 * moves clock.now and calls BrowserCheckTick, checking element values, form calls and IsWatching.
 * With InlineBrowserCalls each look and its outcome happen inside the call. HeldBrowserCalls keeps
 * each look until the test runs it, so a slow browser, a Reset or a destroyed watcher can be
 * placed between a look and its outcome. TwoStepLoginTest serves an id-only page first, then swaps
 * the password page into the same window.
 */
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

// A browser whose windows appear when a site is opened (each a page of its
// own, found again by its ticket), and a main window that records its timer
// and tray.
class LoginWatchTest : public ::testing::Test {
protected:
    // Each ShellOpen is recorded in the fixture's FakeOpener and, when openedPage is set, adds a
    // new window at the end of the list holding that page under the opened address, so every open
    // gets a window of its own.
    class OpeningBrowser final : public ShellOpener {
    public:
        explicit OpeningBrowser(LoginWatchTest& test) : test_(test) {}
        void ShellOpen(const std::string& target) override {
            test_.opener.ShellOpen(target);
            // A null openedPage stands for a browser that never shows the site: the open is still
            // recorded, but no window appears.
            if (test_.openedPage)
                test_.windows.windows.push_back(
                    std::make_shared<FakeWindow>(target, test_.openedPage));
        }

    private:
        LoginWatchTest& test_;
    };

    // The shared elements are built before LoginPage, which puts them into the page. Setting
    // windows.opener lets the window list find pages this browser opened; one test clears it to
    // make the open untraceable.
    LoginWatchTest() {
        form = Form("loginform", "", "");
        id = TextInput("userid");
        pwd = PasswordInput("passwd");
        openedPage = LoginPage("http://example.com/login");
        windows.opener = &browser;
        watcher.SetLookPatience(0ms);
    }

    // Every page built here holds the fixture's own form, id and pwd, so a fill into any such page
    // shows in id->value and pwd->value. The default "complete" state lets the first tick fill it.
    std::shared_ptr<FakeDocument> LoginPage(const char* url, const char* state = "complete") {
        auto doc = std::make_shared<FakeDocument>(url, state);
        doc->elements = {form, id, pwd};
        return doc;
    }

    // Every site logs in as "hong" with "s3cret"; the tests look for exactly these values in the
    // inputs.
    static siteinfo Site(const char* url) {
        siteinfo site;
        site.url = url;
        site.loginid = "hong";
        site.loginpwd = "s3cret";
        return site;
    }

    // The newest window, which is the one the latest open added; null before any open.
    std::shared_ptr<FakeWindow> OpenedWindow() const {
        return windows.windows.empty() ? nullptr : windows.windows.back();
    }

    // Reads of openedPage's document stand for fill passes: after a fill that ends the watch,
    // later ticks must leave this at 1.
    int FillPasses() const { return openedPage ? openedPage->allReads : 0; }

    FakeWindowList windows;
    FakeOpener opener;
    OpeningBrowser browser{*this};
    FakeClock clock;
    // The TextInput "userid" matches the wildcard id pattern, and PasswordInput "passwd" matches
    // the password pattern; a password input such as "pin" matches none.
    std::vector<std::string> idPatterns = SplitAtLineFeeds("*userid*\n");
    std::vector<std::string> pwdPatterns = SplitAtLineFeeds("passwd\n");
    std::vector<std::string> loginPatterns = SplitAtLineFeeds("loginform\n");
    // ReadSettings returns this member each time it is called, so tests change it between runs of
    // one watcher.
    LoginWatchSettings settings{.UseAutoLogin = true, .LoginTray = false};
    bool timerEnabled = false;
    int timerSwitches = 0;
    int hiddenToTray = 0;
    // How the watch reaches the main window: recorded here.
    LoginWatchHooks Hooks() {
        // The lambdas capture this; the watchers that hold these hooks are fixture members or die
        // within a test, so the fixture outlives them.
        return LoginWatchHooks{
            .ReadSettings = [this] { return settings; },
            .HideToTray = [this] { ++hiddenToTray; },
            .SetTimerEnabled =
                [this](bool on) {
                    // timerEnabled keeps the last switch, while timerSwitches counts every switch
                    // so tests can prove that a dropped outcome switched nothing.
                    timerEnabled = on;
                    ++timerSwitches;
                },
            .TellRefusal = [this](const LoginFillResult& refused) { refusals.push_back(refused); },
        };
    }
    // Declared before watcher, so it is built first; members are built in declaration order.
    testing::InlineBrowserCalls calls{windows, browser};
    LoginWatcher watcher{calls, clock, LoginPatternLists{idPatterns, pwdPatterns, loginPatterns},
                         Hooks()};
    std::vector<LoginFillResult> refusals;

    // A watcher whose looks wait on `held` until the test runs them: a
    // browser slower than the window's ticks.
    std::unique_ptr<LoginWatcher> SlowWatcher() {
        // Same clock, patterns and hooks as watcher, but its looks go through held, so the test
        // decides when each one runs.
        auto slow = std::make_unique<LoginWatcher>(
            held, clock, LoginPatternLists{idPatterns, pwdPatterns, loginPatterns}, Hooks());
        slow->SetLookPatience(0ms);
        return slow;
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
    // The extra tick read nothing more: still one pass.
    EXPECT_EQ(FillPasses(), 1);
}

// Domain is set by hand, since StartLoginWatch does not derive it; the address goes to the opener
// with its case and query kept.
TEST_F(LoginWatchTest, StartLoginWatchOpensTheAddressExactlyAsGiven) {
    watcher.WatchDomain = "example.com";
    watcher.StartLoginWatch(Site("http://EXAMPLE.com/login?x=1"));
    EXPECT_EQ(opener.opened, std::vector<std::string>{"http://EXAMPLE.com/login?x=1"});
}

// Another site on the same host, or another page of this one, may be open:
// the login goes only into the page opened for it.
TEST_F(LoginWatchTest, AnotherOpenPageOfTheHostIsNeverFilled) {
    // First an earlier window at the very same address, then one on another host of the domain; in
    // both, only the newly opened window may be touched.
    for (const char* other : {"http://example.com/login", "http://www.example.com/board"}) {
        SCOPED_TRACE(other);
        windows.windows.clear();
        opener.opened.clear();
        id->written = false;
        auto otherForm = Form("loginform", "", "");
        auto otherId = TextInput("userid");
        auto otherPwd = PasswordInput("passwd");
        auto otherPage = std::make_shared<FakeDocument>(other);
        otherPage->elements = {otherForm, otherId, otherPwd};
        auto existing = std::make_shared<FakeWindow>(other, otherPage);
        windows.windows.push_back(existing);

        // The opener adds the new window behind the existing one.
        watcher.BeginSiteLogin(Site("http://example.com/login"));

        EXPECT_EQ(opener.opened, std::vector<std::string>{"http://example.com/login"});
        EXPECT_EQ(otherPage->allReads, 0);
        EXPECT_FALSE(otherId->written);
        EXPECT_FALSE(otherPwd->written);
        EXPECT_FALSE(otherForm->Submitted());
        EXPECT_EQ(existing->broughtToFront, 0);
        EXPECT_EQ(id->value, "hong");
        EXPECT_FALSE(watcher.IsWatching());
    }
}

// The page is followed, not its address: a redirect within the site is the
// same page, and a page that leaves the site is not filled there.
TEST_F(LoginWatchTest, TheOpenedPageIsFollowedWhereverItNavigates) {
    // The first page has no login inputs and is still loading, so the watch must stay on.
    openedPage = std::make_shared<FakeDocument>("http://example.com/", "complete");
    openedPage->elements = {TextInput("query")};
    openedPage->readyState = "loading";
    watcher.BeginSiteLogin(Site("http://example.com/"));
    ASSERT_TRUE(watcher.IsWatching());

    // Off to another host first (a single sign-on hop): nothing goes there.
    auto away = LoginPage("http://login.other.test/sso");
    // The same window moves to another host whose page has matching inputs; since LoginPage shares
    // id, id->written staying false proves nothing went there.
    OpenedWindow()->locationUrl = "http://login.other.test/sso";
    OpenedWindow()->doc = away;
    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_FALSE(id->written);
    EXPECT_TRUE(watcher.IsWatching());

    // Back on the site, at its login page.
    OpenedWindow()->locationUrl = "http://example.com/member/login";
    // A new document on the same site in the same window is filled at once.
    OpenedWindow()->doc = LoginPage("http://example.com/member/login");
    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_EQ(id->value, "hong");
    EXPECT_EQ(pwd->value, "s3cret");
    EXPECT_FALSE(watcher.IsWatching());
}

// With the desktop's default browser the site opens, but no page of it can
// be followed: nothing is watched.
TEST_F(LoginWatchTest, ASiteOpenedWhereNoPageCanBeFollowedIsNotWatched) {
    // Without an opener the window list cannot find the opened page: no watch, no timer, and no
    // refusal is told.
    windows.opener = nullptr;
    watcher.BeginSiteLogin(Site("http://example.com/login"));
    EXPECT_FALSE(watcher.IsWatching());
    EXPECT_FALSE(timerEnabled);
    EXPECT_TRUE(refusals.empty());
}

TEST_F(LoginWatchTest, AnAddressWithoutHostStartsNoWatch) {
    // "http:/" has one slash, so no host is found: nothing is opened and WatchDomain stays empty.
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

    // A later login without a host also stops the earlier watch and turns its timer off.
    watcher.BeginSiteLogin(Site("http:/nohost"));

    EXPECT_FALSE(watcher.IsWatching());
    EXPECT_FALSE(timerEnabled);
}

// Only "complete" fills: "interactive" is still waited on. The window comes to the front at the
// start and on each tick: start, loading tick and interactive tick give 3.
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

// Elapsed time is measured from the start of each watch: 30s still fills on the tick, 31s ends the
// watch without a fill. Either way the watch is over and the timer off.
TEST_F(LoginWatchTest, TheWatchExpiresAfterMoreThanThirtyWholeSeconds) {
    const struct {
        std::chrono::seconds elapsed;
        bool fills;
    } cases[] = {{30s, true}, {31s, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed.count());
        windows.windows.clear();
        id->written = false;
        // A fresh loading page and an empty window list per case, so the new open gets a window of
        // its own.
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

// With no window at all, thirty ticks one second apart keep watching; the thirty-first second ends
// it.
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

// The window reports the site's address from the opener, while its document is the blank
// placeholder.
TEST_F(LoginWatchTest, TheBlankPlaceholderOfANewWindowIsNotTakenForThePage) {
    // The window already reports the site's address while its document is
    // still the blank page every new window starts with.
    auto placeholder = std::make_shared<FakeDocument>("about:blank", "complete");
    placeholder->elements = {TextInput("userid")};
    openedPage = placeholder;
    watcher.BeginSiteLogin(Site("http://example.com/login"));

    EXPECT_TRUE(watcher.IsWatching());
    // The placeholder is never read, although it holds a matching id input.
    EXPECT_EQ(placeholder->allReads, 0);

    OpenedWindow()->doc = LoginPage("http://example.com/login");
    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_EQ(id->value, "hong");
    EXPECT_FALSE(watcher.IsWatching());
}

// Tray hides once only when something was filled and LoginTray is on; auto-login off still fills
// but leaves the form unsent. The expectations also want the form sent in the last case, where no
// inputs match.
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
        // form is shared by every case, so its recorded calls are cleared each time.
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

// A complete page with only an unknown input gets one pass and ends the watch; the later tick adds
// no read.
TEST_F(LoginWatchTest, APageWithoutMatchingInputsEndsTheWatch) {
    openedPage->elements = {TextInput("query")};
    watcher.BeginSiteLogin(Site("http://example.com/login"));

    EXPECT_FALSE(watcher.IsWatching());
    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_EQ(FillPasses(), 1);
}

// windows.fail breaks the listing of windows and failReadyState breaks reading the page state;
// each failure only skips its tick, keeping the watch and timer on.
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

// The second BeginSiteLogin opens a window of its own holding the same page object; its tick fills
// with the second site's login.
TEST_F(LoginWatchTest, ANewWatchUsesTheNewSitesLogin) {
    openedPage->readyState = "loading";
    watcher.BeginSiteLogin(Site("http://example.com/login"));

    siteinfo other = Site("http://example.com/login");
    other.loginid = "kim";
    other.loginpwd = "other";
    watcher.BeginSiteLogin(other);  // a page of its own, as every login
    EXPECT_EQ(opener.opened.size(), 2u);

    openedPage->readyState = "complete";
    watcher.BrowserCheckTick();
    EXPECT_EQ(id->value, "kim");
    EXPECT_EQ(pwd->value, "other");
}

// Reset clears the domain and turns the timer off; a tick after it finds a complete page yet
// writes nothing.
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

// Form and password input both name a target off the site. The first complete tick refuses, tells
// the refusal once with that target, and ends the watch, so the two later ticks tell nothing more.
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

// A plain http window of the host already exists; the https site still opens its own address, and
// only the new secure page is read and filled.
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

// Domain set by hand; the window's address is the https target, while its document is http.
TEST_F(LoginWatchTest, AnHttpsSiteWhosePageTurnsOutPlainIsRefusedAndTold) {
    // The window reports https, the document it holds is plain http (a
    // redirect down to http while the watch looked).
    openedPage = LoginPage("http://example.com/login");
    watcher.WatchDomain = "example.com";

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
    // With the held calls the opening itself is part of the first look, so nothing is opened until
    // the test runs it.
    openedPage->readyState = "loading";
    auto slow = SlowWatcher();
    slow->BeginSiteLogin(Site("http://example.com/login"));
    EXPECT_TRUE(slow->IsWatching());
    EXPECT_TRUE(slow->IsLooking());
    EXPECT_TRUE(opener.opened.empty());  // the opening is the look's
    ASSERT_EQ(held.Held(), 1u);

    // Five ticks while the look is out queue no further look: still one held.
    for (int beat = 0; beat < 5; ++beat) {
        clock.now += 1s;
        slow->BrowserCheckTick();
    }
    EXPECT_EQ(held.Held(), 1u);

    // Running the look opens the site; the page is still loading, so the watch continues with no
    // look out.
    held.RunNext();
    EXPECT_EQ(opener.opened, std::vector<std::string>{"http://example.com/login"});
    EXPECT_FALSE(slow->IsLooking());
    EXPECT_TRUE(slow->IsWatching());
    openedPage->readyState = "complete";
    // This tick queues a new look; running it fills the now complete page and ends the watch.
    slow->BrowserCheckTick();
    ASSERT_EQ(held.Held(), 1u);
    held.RunNext();
    EXPECT_EQ(id->value, "hong");
    EXPECT_FALSE(slow->IsWatching());
    EXPECT_FALSE(timerEnabled);
}

// The clock passes kWatchLimit while the look is out. The tick is skipped, and only the first tick
// after the outcome ends the watch, queuing no new look.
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

// Tray is on so that a delivered outcome would show up in hiddenToTray.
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

    // Running the look after Reset opens nothing, writes nothing, hides nothing and switches no
    // timer.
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
    // The page already holds the id; the outcome delivered after Reset must still neither hide to
    // tray nor switch the timer.
    slow->Reset();
    const int switches = timerSwitches;
    held.RunNext();
    EXPECT_EQ(hiddenToTray, 0);
    EXPECT_EQ(timerSwitches, switches);
}

// The first site's login "old" tells its look apart; two looks are held, one per BeginSiteLogin.
TEST_F(LoginWatchTest, ANewWatchLeavesTheEarlierSitesLookWithoutEffect) {
    auto slow = SlowWatcher();
    siteinfo first = Site("http://example.com/login");
    first.loginid = "old";
    slow->BeginSiteLogin(first);
    slow->BeginSiteLogin(Site("http://example.com/login"));
    ASSERT_EQ(held.Held(), 2u);

    // The second watch's look is still out after the first one ran.
    held.RunNext();  // the first site's look: its watch is over
    EXPECT_FALSE(id->written);
    EXPECT_TRUE(slow->IsLooking());
    held.RunNext();
    EXPECT_EQ(id->value, "hong");
    EXPECT_FALSE(slow->IsWatching());
}

// The watcher is destroyed while its look is held; running that look must reach neither the
// watcher nor the hooks.
TEST_F(LoginWatchTest, AWatcherGoneBeforeItsOutcomeIsNotReached) {
    auto slow = SlowWatcher();
    slow->BeginSiteLogin(Site("http://example.com/login"));
    slow.reset();
    const int switches = timerSwitches;
    held.RunNext();
    EXPECT_FALSE(id->written);
    EXPECT_EQ(timerSwitches, switches);
}

// Logins that ask for the id on one page and the password on the next.
class TwoStepLoginTest : public LoginWatchTest {
protected:
    // The id page holds its own form and the id input only; form and pwd are kept for the password
    // page.
    TwoStepLoginTest() {
        idForm = Form("loginform", "", "");
        idPage = std::make_shared<FakeDocument>("http://example.com/login");
        idPage->elements = {idForm, id};
        openedPage = idPage;
    }

    // The id form was sent: the same tab shows the site's password page.
    void PasswordPageArrives(const char* url = "http://example.com/login/password") {
        auto page = std::make_shared<FakeDocument>(url);
        page->elements = {form, pwd};
        OpenedWindow()->locationUrl = url;
        OpenedWindow()->doc = page;
    }

    std::shared_ptr<FakeElement> idForm;
    std::shared_ptr<FakeDocument> idPage;
};

// Both auto-login settings are run on fresh windows, with form calls, the password flag and tray
// count reset. The id page is filled and, with auto-login, sent, but the watch waits for the
// password page without hiding to tray.
TEST_F(TwoStepLoginTest, ThePasswordPageInTheSameTabGetsThePassword) {
    for (const bool autoLogin : {true, false}) {
        SCOPED_TRACE(autoLogin);
        windows.windows.clear();
        idForm->calls.clear();
        form->calls.clear();
        pwd->written = false;
        settings = {.UseAutoLogin = autoLogin, .LoginTray = true};
        hiddenToTray = 0;

        watcher.BeginSiteLogin(Site("http://example.com/login"));
        EXPECT_EQ(id->value, "hong");
        EXPECT_EQ(idForm->Submitted(), autoLogin);
        EXPECT_TRUE(watcher.IsWatching());
        EXPECT_EQ(hiddenToTray, 0);

        // Still the id page (the user has not pressed its button yet, or
        // the answer is under way): it is neither filled nor sent again.
        const int reads = idPage->allReads;
        // The still-current id page is read once more but neither filled nor sent again.
        clock.now += 1s;
        watcher.BrowserCheckTick();
        EXPECT_EQ(idForm->calls.size(), autoLogin ? 1u : 0u);
        EXPECT_TRUE(watcher.IsWatching());
        EXPECT_EQ(idPage->allReads, reads + 1);

        PasswordPageArrives();
        clock.now += 1s;
        watcher.BrowserCheckTick();
        EXPECT_EQ(pwd->value, "s3cret");
        EXPECT_EQ(form->Submitted(), autoLogin);
        EXPECT_FALSE(watcher.IsWatching());
        // The tray hides only now, after the password fill ends the watch.
        EXPECT_EQ(hiddenToTray, 1);
        EXPECT_TRUE(refusals.empty());
    }
}

// The password field may also appear on the id page itself, without a new
// document.
TEST_F(TwoStepLoginTest, APasswordFieldAppearingOnTheIdPageIsFilled) {
    watcher.BeginSiteLogin(Site("http://example.com/login"));
    ASSERT_TRUE(watcher.IsWatching());
    // The password input is added to the document the watch already follows.
    idPage->elements.push_back(pwd);
    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_EQ(pwd->value, "s3cret");
    EXPECT_FALSE(watcher.IsWatching());
}

// At exactly kPasswordStepLimit after the start the watch still waits and tells nothing; one more
// second ends it with a NoPasswordPage refusal whose message is not empty.
TEST_F(TwoStepLoginTest, NoPasswordPageInTimeIsToldOnce) {
    watcher.BeginSiteLogin(Site("http://example.com/login"));
    clock.now += LoginWatcher::kPasswordStepLimit;
    watcher.BrowserCheckTick();
    EXPECT_TRUE(watcher.IsWatching());
    EXPECT_TRUE(refusals.empty());

    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_FALSE(watcher.IsWatching());
    EXPECT_FALSE(timerEnabled);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].refusal, FillRefusal::NoPasswordPage);
    EXPECT_FALSE(RefusalMessage(refusals[0]).empty());

    // A password page arriving after that is ignored and tells nothing more.
    PasswordPageArrives();
    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_FALSE(pwd->written);
    EXPECT_EQ(refusals.size(), 1u);
}

// A password page that would send elsewhere is refused as any other.
TEST_F(TwoStepLoginTest, APasswordPageSendingElsewhereIsRefused) {
    watcher.BeginSiteLogin(Site("http://example.com/login"));
    // The target is set before the password page arrives, so the refusal comes at the password
    // step.
    form->target = "http://127.0.0.2/steal";
    PasswordPageArrives();
    clock.now += 1s;
    watcher.BrowserCheckTick();
    EXPECT_FALSE(pwd->written);
    EXPECT_FALSE(form->Submitted());
    EXPECT_FALSE(watcher.IsWatching());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].refusal, FillRefusal::ForeignFormTarget);
}

// A page with a password input the patterns do not know is an ordinary
// page: the watch ends after its pass.
TEST_F(TwoStepLoginTest, APageWithAnUnknownPasswordInputIsNoIdPage) {
    // "pin" matches no password pattern, so the page counts as an ordinary login page: the id is
    // filled and the watch ends.
    idPage->elements.push_back(PasswordInput("pin"));
    watcher.BeginSiteLogin(Site("http://example.com/login"));
    EXPECT_EQ(id->value, "hong");
    EXPECT_FALSE(watcher.IsWatching());
}

}  // namespace
}  // namespace fav
