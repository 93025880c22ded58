// The Firefox adapter's plumbing, without a browser: its command line, the
// announced address, BiDi values, its profile, a stand-in browser that
// announces an address, and the fallback when Firefox is missing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_browser.h"
#include "firefox_test_support.h"
#include "platform/firefox/bidi_value.h"
#include "platform/firefox/firefox_process.h"
#include "platform/firefox/firefox_profile.h"

namespace fav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeOpener;
using testing::TempFolder;

// The launch fields are given in order: binary, profile folder, two flags and the start address.
// With the first flag true the arguments hold --headless. The binary comes first and the address
// last, and the remote-debugging port 0 lets the system choose the port.
TEST(FirefoxArguments, AFreshInstanceOnOurProfileWithTheAgentOnAPortOfTheSystemsChoice) {
    const FirefoxLaunch launch{"/usr/bin/firefox-esr", "/tmp/profile", true, false,
                               "https://example.com/"};
    const auto args = FirefoxArguments(launch);
    // Returns the argument that follows a flag, or "<missing>" when the flag is absent or last. A
    // missing value then fails the comparison instead of reading past the end.
    const auto after = [&](const std::string& flag) -> std::string {
        const auto at = std::find(args.begin(), args.end(), flag);
        return at != args.end() && at + 1 != args.end() ? *(at + 1) : "<missing>";
    };
    EXPECT_EQ(args.front(), "/usr/bin/firefox-esr");
    EXPECT_EQ(args.back(), "https://example.com/");
    EXPECT_EQ(after("--profile"), "/tmp/profile");
    EXPECT_EQ(after("--remote-debugging-port"), "0");
    EXPECT_NE(std::find(args.begin(), args.end(), "--no-remote"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "--headless"), args.end());

    // With the first flag false there is no --headless.
    const auto windowed = FirefoxArguments({"/f", "/p", false, false, ""});
    EXPECT_EQ(std::find(windowed.begin(), windowed.end(), "--headless"), windowed.end());
    // An empty address adds no argument, so the port's "0" is last and the port switch ends the
    // switch list.
    EXPECT_EQ(windowed.back(), "0");  // no address: nothing after the switches
}

TEST(BidiSessionAddress, OnlyALoopbackAnnouncementIsTaken) {
    const struct {
        const char* line;
        const char* address;  // nullptr: none
    } cases[] = {
        {"WebDriver BiDi listening on ws://127.0.0.1:38791", "ws://127.0.0.1:38791/session"},
        {"1702000000000\tRemoteAgent\tINFO\tWebDriver BiDi listening on ws://127.0.0.1:9222\r",
         "ws://127.0.0.1:9222/session"},
        {"WebDriver BiDi listening on ws://[::1]:4444", "ws://[::1]:4444/session"},
        {"WebDriver BiDi listening on ws://localhost:4444", "ws://localhost:4444/session"},
        {"WebDriver BiDi listening on ws://10.0.0.7:9222", nullptr},
        {"WebDriver BiDi listening on ws://127.0.0.1.evil.example:9222", nullptr},
        {"WebDriver BiDi listening on ws://127.0.0.1:", nullptr},
        {"WebDriver BiDi listening on ws://127.0.0.1:92a2", nullptr},
        {"WebDriver BiDi listening on ws://127.0.0.1:123456", nullptr},
        {"*** You are running in headless mode.", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto address = BidiSessionAddress(c.line);
        // No announcement is expected as std::nullopt, so an empty string would not pass for
        // "none".
        if (c.address == nullptr)
            EXPECT_EQ(address, std::nullopt) << c.line;
        else
            EXPECT_EQ(address, std::optional<std::string>(c.address)) << c.line;
    }
}

// Strings, numbers and booleans come through as themselves. null, undefined, a NaN number, a node,
// a value of the wrong type and anything that is not an object become null. Arrays are converted
// element by element. Objects keep only entries whose key is a string, so the numeric key 2 is
// dropped.
TEST(PlainValueOf, ReadsWhatThePageScriptsAnswer) {
    const struct {
        const char* remote;
        const char* plain;
    } cases[] = {
        {R"({"type":"string","value":"홍길동"})", R"("홍길동")"},
        {R"({"type":"number","value":3})", "3"},
        {R"({"type":"number","value":"NaN"})", "null"},
        {R"({"type":"boolean","value":true})", "true"},
        {R"({"type":"null"})", "null"},
        {R"({"type":"undefined"})", "null"},
        {R"({"type":"array","value":[{"type":"string","value":"http://a/"},{"type":"array","value":[]}]})",
         R"(["http://a/",[]])"},
        {R"({"type":"object","value":[["a",{"type":"number","value":1}],[{"type":"number","value":2},{"type":"number","value":2}]]})",
         R"({"a":1})"},
        {R"({"type":"node","sharedId":"x"})", "null"},
        {R"({"type":"string","value":5})", "null"},
        {R"("not an object")", "null"},
    };
    // Both sides are parsed, so the comparison is between JSON values and spacing or key order do
    // not matter.
    for (const auto& c : cases)
        EXPECT_EQ(PlainValueOf(nlohmann::json::parse(c.remote)), nlohmann::json::parse(c.plain))
            << c.remote;

    // A page cannot make the reader recurse without end.
    nlohmann::json deep = {{"type", "string"}, {"value", "x"}};
    // This builds 200 nested arrays around one string. The check asks only that an array comes
    // back, so the reader may stop below some depth but must return.
    for (int i = 0; i < 200; ++i)
        deep = {{"type", "array"}, {"value", nlohmann::json::array({std::move(deep)})}};
    EXPECT_TRUE(PlainValueOf(deep).is_array());
}

TEST(FirefoxProfile, IsPrivateKeepsNoLoginsContactsNothingAndGoesAway) {
    TempFolder parent("favorite-ff-profile");
    fs::path path;
    {
        // The "cache" parent does not exist yet and is created. The second argument is appended to
        // the preferences file.
        FirefoxProfile profile(parent.Path() / "cache", "user_pref(\"test.extra\", 1);\n");
        path = profile.Path();
        // Masking with perms::all ignores setuid, setgid and sticky bits. The parent must be
        // exactly owner-only read, write and execute.
        EXPECT_EQ(fs::status(parent.Path() / "cache").permissions() & fs::perms::all,
                  fs::perms::owner_all);
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        std::ifstream in(path / "user.js");
        const std::string prefs((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        for (const char* line : {
                 "user_pref(\"signon.rememberSignons\", false);",
                 "user_pref(\"browser.formfill.enable\", false);",
                 "user_pref(\"datareporting.healthreport.uploadEnabled\", false);",
                 "user_pref(\"toolkit.telemetry.enabled\", false);",
                 "user_pref(\"app.update.auto\", false);",
                 "user_pref(\"browser.crashReports.unsubmittedCheck.autoSubmit2\", false);",
                 "user_pref(\"browser.aboutwelcome.enabled\", false);",
                 "user_pref(\"datareporting.policy.firstRunURL\", \"\");",
                 "user_pref(\"network.captive-portal-service.enabled\", false);",
                 "user_pref(\"remote.prefs.recommended\", false);",
             })
            EXPECT_NE(prefs.find(line), std::string::npos) << line;
        // The caller's lines come last, so they win over ours.
        EXPECT_TRUE(prefs.ends_with("user_pref(\"test.extra\", 1);\n"));
    }
    // The profile's folder is removed when the object goes out of scope at the end of the block
    // above.
    EXPECT_FALSE(fs::exists(path));
}

// Folders named favorite-firefox-<pid>-... are removed when that process no longer runs, whether
// it was reaped or is defunct. The current process's folder and folders of other names stay.
TEST(FirefoxProfile, RemovesFoldersLeftByProgramsThatAreGone) {
    TempFolder parent("favorite-ff-profile");
    // A process id that is certainly gone: a child we have reaped.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const fs::path gone = parent.Path() / ("favorite-firefox-" + std::to_string(child) + "-abc");
    const fs::path mine =
        parent.Path() / ("favorite-firefox-" + std::to_string(::getpid()) + "-abc");
    const fs::path other = parent.Path() / "someone-else";
    // A defunct owner (ended, not yet reaped) runs no more either.
    const pid_t defunct = ::fork();
    if (defunct == 0)
        ::_exit(0);
    ASSERT_GT(defunct, 0);
    siginfo_t ended{};
    ::waitid(P_PID, static_cast<id_t>(defunct), &ended, WEXITED | WNOWAIT);
    const fs::path ofDefunct =
        parent.Path() / ("favorite-firefox-" + std::to_string(defunct) + "-abc");
    for (const auto& folder : {gone, mine, other, ofDefunct})
        fs::create_directories(folder);

    FirefoxProfile::RemoveLeftovers(parent.Path());
    EXPECT_FALSE(fs::exists(ofDefunct));
    ::waitpid(defunct, &status, 0);
    // The checks below follow making a profile in the same parent. The reaped owner's folder is
    // gone, and the live process's folder and the unrelated one remain.
    FirefoxProfile profile(parent.Path(), "");
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(other));
}

// A stand-in for Firefox: a script that prints what the browser prints and
// then waits, as a browser does, until it is ended.
class StandInBrowser final {
public:
    explicit StandInBrowser(const std::string& output, const char* then = "exec sleep 600")
        : folder_("favorite-ff-standin") {
        path_ = (folder_.Path() / "firefox").string();
        std::ofstream script(path_);
        script << "#!/bin/sh\nprintf '" << output << "'\n" << then << "\n";
        script.close();
        ::chmod(path_.c_str(), 0755);
    }
    const std::string& Path() const { return path_; }
    fs::path Profile() const {
        const fs::path profile = folder_.Path() / "profile";
        fs::create_directories(profile);
        return profile;
    }

private:
    TempFolder folder_;
    std::string path_;
};

// The announcement is read from among other lines within the 20 s start limit. The marker file
// shows the profile is kept while the browser runs. Removal happens after the object ends, not at
// once, so the loop below polls for up to 300 × 50 ms = 15 s.
TEST(FirefoxProcess, ReadsTheAnnouncedAddressAndItsKeeperRemovesTheProfileAfterTheEnd) {
    StandInBrowser standIn(
        "*** You are running in headless mode.\\nWebDriver BiDi listening on "
        "ws://127.0.0.1:40001\\nmore log\\n");
    const fs::path profile = standIn.Profile();
    fs::path marker = profile / "kept";
    std::ofstream(marker) << "x";
    {
        FirefoxProcess process({standIn.Path(), profile, true, false, ""}, 20s);
        EXPECT_EQ(process.SessionAddress(), "ws://127.0.0.1:40001/session");
        EXPECT_FALSE(process.HasExited());
        EXPECT_TRUE(fs::exists(marker));
        // The stand-in does not close when asked; it is ended.
    }
    for (int i = 0; i < 300 && fs::exists(profile); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(fs::exists(profile)) << "the keeper never removed the profile";
}

// The state letter of a process ("Z" for a defunct one); nothing once it
// has been reaped.
std::string ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? std::string()
                                                                  : text.substr(close + 2, 1);
}

// The script runs "sleep 1" without exec and then ends by itself. Both when owned and after
// LetRunOn, something other than the test must reap it within 200 × 50 ms = 10 s. An owned process
// also reports HasExited.
TEST(FirefoxProcess, ABrowserTheUserClosesLeavesNoDefunctProcess) {
    for (const bool letRunOn : {false, true}) {
        SCOPED_TRACE(letRunOn ? "left to run on" : "still owned");
        StandInBrowser standIn("WebDriver BiDi listening on ws://127.0.0.1:40001\\n", "sleep 1");
        FirefoxProcess process({standIn.Path(), standIn.Profile(), true, false, ""}, 20s);
        const pid_t pid = process.Pid();
        if (letRunOn)
            process.LetRunOn();
        // Nobody asks the object; the browser closes by itself and is reaped.
        std::string state = ProcessState(pid);
        for (int i = 0; i < 200 && !state.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            state = ProcessState(pid);
        }
        EXPECT_EQ(state, "") << "the closed browser stays as a process in state " << state;
        if (!letRunOn) {
            EXPECT_TRUE(process.HasExited());
        }
    }
}

// A non-loopback announcement and no announcement both throw BrowserError within the 1 s start
// limit, and the whole attempt must finish in under 4 s. A binary path that does not exist throws
// too.
TEST(FirefoxProcess, ABrowserThatAnnouncesNothingUsableIsEndedAndReported) {
    const char* outputs[] = {
        "WebDriver BiDi listening on ws://192.0.2.1:9222\\n",  // not this machine
        "no announcement at all\\n",
    };
    for (const char* output : outputs) {
        StandInBrowser standIn(output);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(FirefoxProcess({standIn.Path(), standIn.Profile(), true, false, ""}, 1s),
                     BrowserError)
            << output;
        // Ended at once, not after the grace a closing browser gets.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << output;
    }
    EXPECT_THROW(FirefoxProcess({"/nonexistent/firefox", "/tmp", true, false, ""}, 1s),
                 BrowserError);
}

// With default options no browser runs in this test. A web address and a local file path both go
// to the fallback opener unchanged and in order, and no windows are listed.
TEST(FirefoxBrowser, WithoutFirefoxSitesGoToTheFallbackAndNoWindowIsFound) {
    FakeOpener fallback;
    FirefoxBrowser browser(FirefoxOptions{}, fallback);
    browser.ShellOpen("http://example.com/login");
    browser.ShellOpen("/home/user/file.txt");
    EXPECT_EQ(fallback.opened,
              (std::vector<std::string>{"http://example.com/login", "/home/user/file.txt"}));
    EXPECT_TRUE(browser.Windows().empty());
    EXPECT_FALSE(browser.IsRunning());
}

TEST(FirefoxBrowser, AStartThatFailsSendsTheAddressToTheFallback) {
    TempFolder profiles("favorite-ff-profiles");
    StandInBrowser standIn("nothing to say\\n");
    FakeOpener fallback;
    FirefoxOptions options;
    options.BrowserPath = standIn.Path();
    options.ProfileParent = profiles.Path();
    options.StartupTimeout = 1s;
    FirefoxBrowser browser(options, fallback);
    browser.ShellOpen("https://example.com/");
    EXPECT_EQ(fallback.opened, (std::vector<std::string>{"https://example.com/"}));
    EXPECT_FALSE(browser.IsRunning());
    EXPECT_TRUE(fs::is_empty(profiles.Path())) << "a failed start left its profile";
}

}  // namespace
}  // namespace fav

FAVORITE_QT_TEST_MAIN()
