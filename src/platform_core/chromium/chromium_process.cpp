#include "platform_core/chromium/chromium_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include "browser/browser_objects.h"

extern char** environ;

namespace fav {
namespace {

// Chromium's fixed descriptors for --remote-debugging-pipe.
constexpr int kCommandFd = 3;
constexpr int kAnswerFd = 4;
// Descriptors the child needs are moved above these, so placing the socket
// on 3 and 4 can never overwrite one of them.
constexpr int kFirstFreeFd = 10;

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

UniqueFd MoveAboveStandardFds(UniqueFd fd) {
    const int moved = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, kFirstFreeFd);
    if (moved < 0)
        throw BrowserError(std::string("cannot prepare Chromium's descriptors: ") +
                           std::strerror(errno));
    return UniqueFd(moved);
}

}  // namespace

// Shared with the reaper thread, which may outlive the object (LetRunOn).
struct ChromiumProcess::ExitState {
    std::mutex mutex;
    std::condition_variable ended;
    bool reaped = false;
};

std::optional<std::string> LocateChromium() {
    const char* configured = std::getenv("FAVORITE_BROWSER");
    if (configured != nullptr && *configured != '\0') {
        // A configured browser that is missing means no Chromium at all,
        // rather than quietly another one.
        if (IsExecutableFile(configured))
            return std::string(configured);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/chromium";
        if (IsExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> ChromiumArguments(const ChromiumLaunch& launch, bool runningAsRoot) {
    std::vector<std::string> args = {
        launch.binary,
        "--remote-debugging-pipe",
        "--user-data-dir=" + launch.profileDir.string(),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-quic",
        // No crash reports of pages the user visits with a filled password.
        "--disable-breakpad",
        "--disable-crash-reporter",
    };
    if (runningAsRoot)
        args.emplace_back("--no-sandbox");
    if (launch.headless)
        args.emplace_back("--headless");
    if (!launch.hostResolverRules.empty())
        args.push_back("--host-resolver-rules=" + launch.hostResolverRules);
    // Only web addresses get here, so the address can never read as a switch.
    if (!launch.firstUrl.empty())
        args.push_back(launch.firstUrl);
    return args;
}

std::vector<std::string> ChromiumEnvironment(const ChromiumLaunch& launch,
                                             const char* const* inherited) {
    constexpr std::string_view kDumpLocation = "BREAKPAD_DUMP_LOCATION=";
    std::vector<std::string> environment;
    for (const char* const* entry = inherited; entry != nullptr && *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with(kDumpLocation))
            environment.emplace_back(*entry);
    }
    environment.push_back(std::string(kDumpLocation) +
                          (launch.profileDir / "Crash Reports").string());
    return environment;
}

ChromiumProcess::ChromiumProcess(const ChromiumLaunch& launch) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw BrowserError(std::string("cannot create the DevTools socket: ") +
                           std::strerror(errno));
    UniqueFd ours(pair[0]);
    UniqueFd theirs = MoveAboveStandardFds(UniqueFd(pair[1]));

    // The child reports a failed exec through this pipe; a successful exec
    // closes it unread.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        throw BrowserError(std::string("cannot create a pipe: ") + std::strerror(errno));
    UniqueFd statusRead(status[0]);
    UniqueFd statusWrite = MoveAboveStandardFds(UniqueFd(status[1]));

    const UniqueFd devNull = MoveAboveStandardFds(UniqueFd(::open("/dev/null", O_RDWR)));

    // Everything the child touches is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed.
    const std::vector<std::string> args = ChromiumArguments(launch, ::geteuid() == 0);
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> environment = ChromiumEnvironment(launch, environ);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    sigset_t noSignals;
    sigemptyset(&noSignals);

    const pid_t pid = ::fork();
    if (pid < 0)
        throw BrowserError(std::string("cannot start Chromium: ") + std::strerror(errno));
    if (pid == 0) {
        ::setpgid(0, 0);
        ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        ::dup2(devNull.Get(), STDIN_FILENO);
        if (!launch.showBrowserLog) {
            ::dup2(devNull.Get(), STDOUT_FILENO);
            ::dup2(devNull.Get(), STDERR_FILENO);
        }
        ::dup2(theirs.Get(), kCommandFd);
        ::dup2(theirs.Get(), kAnswerFd);
        // Descriptors the program left inheritable must not leak into the
        // browser; failing that on an old kernel is harmless.
        ::syscall(SYS_close_range, kAnswerFd + 1, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(statusWrite.Get(), &error, sizeof error);
        ::_exit(127);
    }
    pid_ = pid;

    // The parent's copies of the child's ends must go, or a dead child would
    // never show as end of file.
    statusWrite.Reset();
    theirs.Reset();
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(statusRead.Get(), &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw BrowserError("cannot run " + launch.binary + ": " + std::strerror(execError));
    }
    socket_ = std::move(ours);
    StartReaper();
}

void ChromiumProcess::StartReaper() {
    exit_ = std::make_shared<ExitState>();
    reaper_ = std::thread([pid = pid_, state = exit_] {
        // Waits without reaping, so the number stays the browser's while the
        // owner may still signal its group under the lock.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        // Any other failure is ECHILD: someone reaped it already (SIGCHLD
        // ignored), and it is gone either way.
        const std::lock_guard lock(state->mutex);
        ::waitpid(pid, nullptr, WNOHANG);
        state->reaped = true;
        state->ended.notify_all();
    });
}

bool ChromiumProcess::WaitForExit(std::chrono::milliseconds limit) {
    std::unique_lock lock(exit_->mutex);
    return exit_->ended.wait_for(lock, limit, [this] { return exit_->reaped; });
}

void ChromiumProcess::SignalGroup(int signalNumber) {
    const std::lock_guard lock(exit_->mutex);
    if (!exit_->reaped)
        ::kill(-pid_, signalNumber);
}

ChromiumProcess::~ChromiumProcess() {
    socket_.Reset();
    if (pid_ <= 0)
        return;
    // Chromium ends itself when its DevTools socket closes; give it time,
    // then ask its whole process group to go, then force it.
    if (!WaitForExit(std::chrono::seconds(5))) {
        SignalGroup(SIGTERM);
        if (!WaitForExit(std::chrono::seconds(2)))
            SignalGroup(SIGKILL);
    }
    reaper_.join();
}

void ChromiumProcess::LetRunOn() {
    socket_.Reset();
    pid_ = -1;
    // The browser outlives this object; its reaper stays with it.
    if (reaper_.joinable())
        reaper_.detach();
}

UniqueFd ChromiumProcess::TakeDevToolsSocket() {
    return std::move(socket_);
}

bool ChromiumProcess::HasExited() {
    if (!exit_)
        return true;
    const std::lock_guard lock(exit_->mutex);
    return exit_->reaped;
}

}  // namespace fav
