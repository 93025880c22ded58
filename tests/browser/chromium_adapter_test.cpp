// The Chromium adapter's plumbing, without a browser: its command line, its
// profile folder, the DevTools framing and the fallback when Chromium is
// missing or fails.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "browser/find_browser.h"
#include "fake_browser.h"
#include "platform_core/chromium/chromium_browser.h"
#include "platform_core/chromium/chromium_process.h"
#include "platform_core/chromium/devtools_pipe.h"
#include "platform_core/chromium/profile_dir.h"
#include "platform_core/driven/page_scripts.h"

namespace fav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeOpener;

// Each instance makes a private folder under gtest's temporary directory and removes it with all
// its contents on destruction, so profiles and scripts go away even when an assertion returns
// early.
class TempFolder final {
public:
    TempFolder() {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable
        // std::string handed over through data().
        std::string pattern = (fs::path(::testing::TempDir()) / "favorite-adapter-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        // The error_code overload keeps the destructor from throwing when the folder is already
        // gone or cannot be fully removed.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Both lists come from one launch; once the single --no-sandbox is erased from the root list it
// must equal the user list, so that flag is the only difference, wherever it sits.
TEST(ChromiumArguments, RootAddsOnlyNoSandbox) {
    const ChromiumLaunch launch{
        "/usr/bin/chromium", "/tmp/profile", false, false, "http://example.com/login", ""};
    const auto asUser = ChromiumArguments(launch, /*runningAsRoot=*/false);
    auto asRoot = ChromiumArguments(launch, /*runningAsRoot=*/true);

    EXPECT_EQ(std::count(asUser.begin(), asUser.end(), "--no-sandbox"), 0);
    ASSERT_EQ(std::count(asRoot.begin(), asRoot.end(), "--no-sandbox"), 1);
    std::erase(asRoot, "--no-sandbox");
    EXPECT_EQ(asRoot, asUser);
}

TEST(ChromiumArguments, DrivesTheBrowserOverThePipeWithItsOwnProfile) {
    const ChromiumLaunch launch{"/opt/chromium", "/tmp/profile",         true,
                                false,           "https://example.com/", ""};
    const auto args = ChromiumArguments(launch, false);
    const auto has = [&](const std::string& arg) {
        return std::find(args.begin(), args.end(), arg) != args.end();
    };

    EXPECT_EQ(args.front(), "/opt/chromium");
    // The third field set to true is what adds --headless here, as the second list below shows by
    // its absence.
    EXPECT_EQ(args.back(), "https://example.com/");  // the first window's page
    for (const char* flag :
         {"--remote-debugging-pipe", "--user-data-dir=/tmp/profile", "--no-first-run",
          "--disable-background-networking", "--disable-component-update", "--disable-sync",
          "--disable-quic", "--disable-breakpad", "--disable-crash-reporter", "--headless"})
        EXPECT_TRUE(has(flag)) << flag;
    // The browser is driven over the pipe alone, so no flag may even begin with
    // --remote-debugging-port, whatever value follows it.
    EXPECT_FALSE(std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg.starts_with("--remote-debugging-port");
    }));

    // With the third field false and both address and resolver rules empty, nothing follows the
    // fixed flags: no --headless, no page and no --host-resolver-rules.
    const auto shown =
        ChromiumArguments({"/opt/chromium", "/tmp/profile", false, false, "", ""}, false);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "--headless"), 0);
    EXPECT_EQ(shown.back(), "--disable-crash-reporter");  // no address: no page argument
    EXPECT_FALSE(std::any_of(shown.begin(), shown.end(), [](const std::string& arg) {
        return arg.starts_with("--host-resolver-rules");
    }));
}

// The sixth field is the resolver rules: when both are set, the rules flag sits second to last and
// the address stays last.
TEST(ChromiumArguments, ResolverRulesComeBeforeTheAddress) {
    const ChromiumLaunch launch{
        "/opt/chromium", "/tmp/profile",        true,
        false,           "http://127.0.0.1:9/", "MAP * ~NOTFOUND, EXCLUDE localhost"};
    const auto args = ChromiumArguments(launch, false);
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[args.size() - 2], "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost");
    EXPECT_EQ(args.back(), "http://127.0.0.1:9/");
}

TEST(ChromiumEnvironment, KeepsTheProgramsAndPutsCrashDumpsIntoTheProfile) {
    const ChromiumLaunch launch{"/opt/chromium", "/tmp/profile", false, false, "", ""};
    // The nullptr ends the array, in the same shape as the process environment.
    const char* inherited[] = {"HOME=/home/hong", "BREAKPAD_DUMP_LOCATION=/home/hong/dumps",
                               "DISPLAY=:0", nullptr};
    // The inherited BREAKPAD_DUMP_LOCATION is dropped, the other two keep their order, and a new
    // entry is appended last: profile "/tmp/profile" gives "/tmp/profile/Crash Reports".
    const auto environment = ChromiumEnvironment(launch, inherited);
    EXPECT_EQ(environment,
              (std::vector<std::string>{"HOME=/home/hong", "DISPLAY=:0",
                                        "BREAKPAD_DUMP_LOCATION=/tmp/profile/Crash Reports"}));
}

TEST(LocateChromium, AConfiguredBrowserThatIsMissingMeansNone) {
    // The variable is process-wide, so its earlier value is copied into a string before setenv,
    // which may invalidate the pointer getenv returned, and restored at the end.
    const char* saved = std::getenv("FAVORITE_BROWSER");
    const std::string savedValue = saved ? saved : "";

    ::setenv("FAVORITE_BROWSER", "/nonexistent/chromium", 1);
    // A configured path that does not exist gives nullopt, while one that exists, such as /bin/sh,
    // is returned exactly as given.
    EXPECT_EQ(LocateChromium(), std::nullopt);
    ::setenv("FAVORITE_BROWSER", "/bin/sh", 1);
    EXPECT_EQ(LocateChromium(), std::optional<std::string>("/bin/sh"));

    if (saved)
        ::setenv("FAVORITE_BROWSER", savedValue.c_str(), 1);
    else
        ::unsetenv("FAVORITE_BROWSER");
}

TEST(ProfileDir, IsPrivateKeepsNoPasswordsAndGoesAway) {
    TempFolder parent;
    const fs::path parentOfProfiles = parent.Path() / "favorite";
    fs::path profilePath;
    {
        ProfileDir profile(parentOfProfiles);
        profilePath = profile.Path();
        // Masking st_mode with 0777 drops the file-type bits; both the profile folder and the
        // parent it created must be 0700.
        struct stat info {};
        ASSERT_EQ(::stat(profilePath.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(parentOfProfiles.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        // The Preferences file exists before any browser has run; the three keys checked turn off
        // saved credentials, the password manager and autofill.
        std::ifstream file(profilePath / "Default" / "Preferences");
        const auto preferences = nlohmann::json::parse(file);
        EXPECT_EQ(preferences["credentials_enable_service"], false);
        EXPECT_EQ(preferences["profile"]["password_manager_enabled"], false);
        EXPECT_EQ(preferences["autofill"]["profile_enabled"], false);
    }
    // Leaving the scope destroyed the ProfileDir, which removed its folder.
    EXPECT_FALSE(fs::exists(profilePath));
}

TEST(ProfileDir, RemovesFoldersLeftByProgramsThatAreGone) {
    TempFolder parent;
    // A child that exits at once and is reaped gives a pid that no running process holds.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // Profile folders are named favorite-chromium-<owner pid>-<suffix>, and that pid decides
    // whether the folder is abandoned.
    const fs::path abandoned =
        parent.Path() / ("favorite-chromium-" + std::to_string(gone) + "-abc123");
    // getppid names the test runner's parent, a live process, so this folder must survive.
    const fs::path running =
        parent.Path() / ("favorite-chromium-" + std::to_string(::getppid()) + "-abc123");
    // Without the favorite-chromium- prefix the folder is not one the sweep may touch.
    const fs::path unrelated = parent.Path() / "chromium-1-abc123";
    // Its client is gone, but the browser it left open for the user still
    // runs on it (Chromium's lock names the browser's process).
    const fs::path leftOpen =
        parent.Path() / ("favorite-chromium-" + std::to_string(gone) + "-def456");
    // Client and browser both gone: a lock left by a crash.
    const fs::path stale =
        parent.Path() / ("favorite-chromium-" + std::to_string(gone) + "-ghi789");
    for (const auto& folder : {abandoned, running, unrelated, leftOpen, stale})
        fs::create_directories(folder / "Default");
    // The lock's target ends in -<pid>: leftOpen names this live test process, so it stays
    // although its owner pid is dead, while stale names the dead pid and goes.
    fs::create_symlink("host-" + std::to_string(::getpid()), leftOpen / "SingletonLock");
    fs::create_symlink("host-" + std::to_string(gone), stale / "SingletonLock");

    // Constructing the ProfileDir over this parent is what sweeps it.
    ProfileDir profile(parent.Path());

    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(unrelated));
    EXPECT_TRUE(fs::exists(leftOpen));
    EXPECT_FALSE(fs::exists(stale));
}

TEST(ProfileDir, TheBrowserObjectClearsLeftProfilesBeforeAnyBrowserStarts) {
    TempFolder parent;
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const fs::path crashed =
        parent.Path() / ("favorite-chromium-" + std::to_string(gone) + "-abc123");
    fs::create_directories(crashed / "Default");
    // The cookie makes the folder non-empty, so only a recursive removal can clear it.
    std::ofstream(crashed / "Default" / "Cookies") << "a session cookie";

    FakeOpener fallback;
    ChromiumOptions options;
    // No browser can start from this path, so the ChromiumBrowser constructor alone must have
    // removed the crashed folder.
    options.BrowserPath = "/nonexistent/chromium";  // never started
    options.ProfileParent = parent.Path();
    ChromiumBrowser browser(options, fallback);

    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_FALSE(browser.IsRunning());
}

TEST(PageScripts, PageTextsThatLookLikePlaceholdersStayInTheirLiterals) {
    const std::string script = DocumentScript(
        {}, std::string("http://example.com/@BODY@"),
        SetValueBody(0, {"HTMLInputElement", "@ACTION@", "", "text", "", ""}, "v@l"));

    // Texts shaped like the @NAME@ markers must come out verbatim inside their quoted literals,
    // not replaced by anything.
    EXPECT_NE(script.find(R"("http://example.com/@BODY@")"), std::string::npos);
    EXPECT_NE(script.find(R"("@ACTION@")"), std::string::npos);
}

// A value set into a page goes masked with a pad of its own: the script, and
// every buffer it passes through, holds neither the value nor its hex, and
// two scripts of one value differ.
TEST(PageScripts, AValueGoesMaskedWithAPadOfItsOwn) {
    const ElementSnapshot seen{"HTMLInputElement", "pw", "", "password", "", ""};
    // The value holds multibyte UTF-8 text; value.size() counts bytes: two Hangul syllables of
    // three bytes, a space and "qzxv" make 11.
    const std::string value = "비밀 qzxv";
    const std::string first = SetValueBody(0, seen, value);
    EXPECT_EQ(first.find(value), std::string::npos);
    EXPECT_EQ(first.find("qzxv"), std::string::npos);
    EXPECT_EQ(first.find("717a7876"), std::string::npos) << "the hex of \"qzxv\" unmasked";
    // Two scripts for the same value differ, so each call draws a fresh pad.
    EXPECT_NE(first, SetValueBody(0, seen, value));
    // The mask and pad are the value's byte count in hex each.
    const std::size_t open = first.find("))('");
    ASSERT_NE(open, std::string::npos);
    const std::string masked = first.substr(open + 4, value.size() * 2);
    const std::string pad = first.substr(open + 4 + masked.size() + 4, value.size() * 2);
    std::string unmasked;
    // XORing each masked byte with its pad byte must give back every byte of the value.
    for (std::size_t i = 0; i < value.size(); ++i)
        unmasked += static_cast<char>(std::stoi(masked.substr(2 * i, 2), nullptr, 16) ^
                                      std::stoi(pad.substr(2 * i, 2), nullptr, 16));
    EXPECT_EQ(unmasked, value);
}

// The far end of a DevTools socket, answering each command from a script.
class ScriptedBrowser final {
public:
    using Script = std::function<std::vector<std::string>(const nlohmann::json& command)>;

    // A socketpair plays the pipe: ours_ goes to DevToolsPipe, and theirs_ is served on a thread
    // that answers each command with whatever the script returns.
    explicit ScriptedBrowser(Script script) : script_(std::move(script)) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw std::runtime_error("socketpair failed");
        ours_ = UniqueFd(pair[0]);
        theirs_ = UniqueFd(pair[1]);
        thread_ = std::thread([this] { Serve(); });
    }
    // shutdown wakes the read blocked in Serve with end of stream, so the join cannot hang; the
    // thread must end before the members it uses are destroyed.
    ~ScriptedBrowser() {
        ::shutdown(theirs_.Get(), SHUT_RDWR);
        thread_.join();
    }

    // Moves our end out, so it can be taken once; later calls give an empty descriptor.
    UniqueFd TakeSocket() { return std::move(ours_); }

private:
    void Serve() {
        std::string buffer;
        char chunk[4096];
        while (true) {
            const ssize_t n = ::read(theirs_.Get(), chunk, sizeof chunk);
            // A read of zero or an error ends serving, as after the client closes its end or the
            // destructor shuts the socket.
            if (n <= 0)
                return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t end;
            // One read may bring several commands or part of one; each complete command up to its
            // NUL is parsed and erased, and any rest waits for the next read.
            while ((end = buffer.find('\0')) != std::string::npos) {
                const auto command = nlohmann::json::parse(buffer.substr(0, end));
                buffer.erase(0, end + 1);
                for (const std::string& piece : script_(command)) {
                    // The "close" piece acts as a browser that has gone: shutting the socket makes
                    // the client's reads see end of stream.
                    if (piece == "close") {
                        ::shutdown(theirs_.Get(), SHUT_RDWR);
                        return;
                    }
                    // Pieces go out raw, so a script can split one message over two writes or send
                    // text that is no JSON.
                    if (::write(theirs_.Get(), piece.data(), piece.size()) < 0)
                        return;
                }
            }
        }
    }

    Script script_;
    UniqueFd ours_;
    UniqueFd theirs_;
    std::thread thread_;
};

std::string Message(const nlohmann::json& message) {
    // Every message on the pipe ends in a single NUL byte.
    return message.dump() + std::string(1, '\0');
}

TEST(DevToolsPipe, MatchesAnswersByIdSkippingEventsAndStrayAnswers) {
    ScriptedBrowser browser([](const nlohmann::json& command) -> std::vector<std::string> {
        const auto id = command["id"].get<int>();
        const std::string answer =
            Message({{"id", id}, {"result", {{"echo", command["params"]["text"]}}}});
        // Before its answer each command gets an event without id, an answer whose id is 100 off,
        // a message that is no JSON, and then its own answer split after seven bytes; Call must
        // skip the first three and join the last two.
        return {Message({{"method", "Target.attachedToTarget"}, {"params", {{"x", 1}}}}),
                Message({{"id", id + 100}, {"result", {{"echo", "stray"}}}}),
                std::string("not json") + std::string(1, '\0'), answer.substr(0, 7),
                answer.substr(7)};
    });
    DevToolsPipe pipe(browser.TakeSocket());

    // The Korean text checks that UTF-8 survives in both directions.
    for (const char* text : {"one", "두 번째"}) {
        const auto result = pipe.Call("Test.echo", {{"text", text}}, "", 10s);
        EXPECT_EQ(result["echo"], text);
    }
    EXPECT_FALSE(pipe.IsClosed());
}

TEST(DevToolsPipe, AnErrorAnswerCarriesItsCodeButNotTheParameters) {
    ScriptedBrowser browser([](const nlohmann::json& command) -> std::vector<std::string> {
        return {Message({{"id", command["id"]},
                         {"error", {{"code", kSessionNotFound}, {"message", "no session"}}}})};
    });
    DevToolsPipe pipe(browser.TakeSocket());

    try {
        // The parameters hold a value standing for a password, and the error's text must not
        // repeat it.
        pipe.Call("Runtime.evaluate", {{"expression", "secret-password"}}, "S1", 10s);
        FAIL() << "no error";
    } catch (const DevToolsError& error) {
        EXPECT_EQ(error.Code(), kSessionNotFound);
        EXPECT_EQ(std::string(error.what()).find("secret-password"), std::string::npos);
    }
    // An error answer fails its one command and leaves the pipe open.
    EXPECT_FALSE(pipe.IsClosed());
}

TEST(DevToolsPipe, AnUnansweredCommandTimesOutAndItsLateAnswerIsSkipped) {
    int calls = 0;
    std::string lateAnswer;
    ScriptedBrowser browser([&](const nlohmann::json& command) -> std::vector<std::string> {
        // The first command is never answered and times out after 50 ms; its answer is sent just
        // before the second's, and Call must pass it over by id and return n as 2.
        if (++calls == 1) {
            lateAnswer = Message({{"id", command["id"]}, {"result", {{"n", 1}}}});
            return {};
        }
        return {lateAnswer, Message({{"id", command["id"]}, {"result", {{"n", 2}}}})};
    });
    DevToolsPipe pipe(browser.TakeSocket());

    EXPECT_THROW(pipe.Call("Test.first", nlohmann::json::object(), "", 50ms), BrowserError);
    EXPECT_FALSE(pipe.IsClosed());
    EXPECT_EQ(pipe.Call("Test.second", nlohmann::json::object(), "", 10s)["n"], 2);
}

TEST(DevToolsPipe, ABrowserThatHasGoneClosesThePipe) {
    ScriptedBrowser browser(
        [](const nlohmann::json&) -> std::vector<std::string> { return {"close"}; });
    DevToolsPipe pipe(browser.TakeSocket());

    // Once the far end shuts, the call throws, the pipe reports closed, and later calls throw as
    // well.
    EXPECT_THROW(pipe.Call("Test.any", nlohmann::json::object(), "", 10s), BrowserError);
    EXPECT_TRUE(pipe.IsClosed());
    EXPECT_THROW(pipe.Call("Test.any", nlohmann::json::object(), "", 10s), BrowserError);
}

TEST(ChromiumBrowser, WithoutChromiumSitesGoToTheFallbackAndNoWindowIsFound) {
    // A path that does not exist and a binary that exits at once both leave no browser: the
    // address goes to the fallback opener and no window can be found.
    for (const char* binary : {"/nonexistent/chromium", "/bin/true"}) {
        SCOPED_TRACE(binary);
        TempFolder profiles;
        FakeOpener fallback;
        ChromiumOptions options;
        options.BrowserPath = binary;
        options.ProfileParent = profiles.Path();
        options.StartupTimeout = 10s;
        ChromiumBrowser browser(options, fallback);

        browser.ShellOpen("http://example.com/login");

        EXPECT_EQ(fallback.opened, std::vector<std::string>{"http://example.com/login"});
        EXPECT_FALSE(browser.IsRunning());
        EXPECT_TRUE(browser.Windows().empty());
        EXPECT_EQ(FindBrowserByDomain(browser, "example.com"), nullptr);
    }
}

// Tasks the browser hands back to its owner's thread, run when the test says.
class TaskQueue final {
public:
    ChromiumBrowser::Dispatch Dispatcher() {
        // Tasks are only queued here; none runs until RunOne, so the test decides when the
        // browser's report reaches its owner.
        return [this](std::function<void()> task) {
            const std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            arrived_.notify_all();
        };
    }
    // Runs the first task, waiting for one up to `limit`. False when none came.
    bool RunOne(std::chrono::milliseconds limit) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // wait_for with a predicate returns false only when the queue is still empty at the
            // limit.
            if (!arrived_.wait_for(lock, limit, [this] { return !tasks_.empty(); }))
                return false;
            task = std::move(tasks_.front());
            tasks_.erase(tasks_.begin());
        }
        // The task runs outside the lock, so it may queue further tasks without deadlock.
        task();
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::function<void()>> tasks_;
};

TEST(ChromiumBrowser, InTheBackgroundAStartThatFailsNeverHoldsTheCaller) {
    // A "browser" that reads its commands and never answers, and leaves when
    // the client gives up on it.
    TempFolder folder;
    const fs::path silent = folder.Path() / "silent-browser";
    {
        std::ofstream script(silent);
        // The script reads descriptor 3 and writes nothing, so the start waits out its 300 ms;
        // once the client closes its end, cat ends and the script exits.
        script << "#!/bin/sh\ncat <&3 >/dev/null\n";
    }
    fs::permissions(silent, fs::perms::owner_all);
    FakeOpener fallback;
    ChromiumOptions options;
    options.BrowserPath = silent.string();
    options.ProfileParent = folder.Path() / "profiles";
    options.StartupTimeout = 300ms;
    ChromiumBrowser browser(options, fallback);
    TaskQueue owner;
    std::vector<bool> busy;
    // The busy callback records each switch of the progress shown, true when the start begins and
    // false when it reports back.
    browser.StartInBackground(owner.Dispatcher(), [&busy](bool on) { busy.push_back(on); });

    browser.ShellOpen("http://example.com/first");
    // Returned at once: the start runs elsewhere, and the click's progress shows.
    EXPECT_TRUE(browser.IsStarting());
    EXPECT_EQ(busy, std::vector<bool>{true});
    EXPECT_TRUE(fallback.opened.empty());
    EXPECT_TRUE(browser.Windows().empty());
    // Asked for while the browser starts: opened with the first.
    browser.ShellOpen("http://example.com/second");

    // The failed start comes back as one task; running it clears busy and hands both addresses to
    // the fallback in the order they were asked for.
    ASSERT_TRUE(owner.RunOne(30s)) << "the start never reported back";
    EXPECT_FALSE(browser.IsStarting());
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(fallback.opened,
              (std::vector<std::string>{"http://example.com/first", "http://example.com/second"}));
    EXPECT_FALSE(browser.IsRunning());
}

// The user closes the browser's last window while the program runs on: the
// ended process is reaped without anyone asking, so no zombie stays behind.
TEST(ChromiumProcess, ABrowserThatEndsByItselfLeavesNoZombie) {
    TempFolder folder;
    const fs::path brief = folder.Path() / "brief-browser";
    {
        std::ofstream script(brief);
        script << "#!/bin/sh\nexit 0\n";
    }
    fs::permissions(brief, fs::perms::owner_all);
    ChromiumLaunch launch;
    launch.binary = brief.string();
    launch.profileDir = folder.Path() / "profile";
    // The script exits at once, so the process ends with nobody having asked it to.
    ChromiumProcess process(launch);
    const pid_t pid = process.Pid();
    ASSERT_GT(pid, 0);

    // Gone from the process table (a zombie would answer kill with 0),
    // without HasExited or the destructor having waited for it.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // kill(pid, 0) still succeeds on a zombie, so the loop ends early only once something has
    // reaped the pid; the test never waits for it itself.
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(::kill(pid, 0), 0) << "the ended browser is still in the process table";
    // HasExited must still report the end after the process was reaped elsewhere.
    EXPECT_TRUE(process.HasExited());
}

TEST(ChromiumBrowser, AddressesThatAreNoWebPagesAreOpenedNowhere) {
    TempFolder profiles;
    FakeOpener fallback;
    ChromiumOptions options;
    options.BrowserPath = "/bin/sh";  // would be started, were these web pages
    options.ProfileParent = profiles.Path();
    ChromiumBrowser browser(options, fallback);

    // Each target fails to be a web address in some way: a plain path, other schemes, http with a
    // single slash, a scheme that wraps file:, and a host that is itself a file address.
    const std::vector<std::string> targets = {"/home/user/autoupdate",    "mailto:a@example.com",
                                              "file:///tmp/x.html",       "javascript:alert(1)",
                                              "http:/etc/passwd",         "HTTP:file:///etc/passwd",
                                              "http://file:///etc/passwd"};
    for (const auto& target : targets)
        browser.ShellOpen(target);

    // Such addresses go neither to the fallback nor into a browser; /bin/sh is never started.
    EXPECT_TRUE(fallback.opened.empty());
    EXPECT_FALSE(browser.IsRunning());
}

}  // namespace
}  // namespace fav
