#include "platform_core/chromium/chromium_process.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>

#include "browser/browser_objects.h"
#include "platform_core/driven/browser_spawn.h"

extern char** environ;

namespace fav {
namespace {

// Chromium's fixed descriptors for --remote-debugging-pipe.
constexpr int kCommandFd = 3;
constexpr int kAnswerFd = 4;
bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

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
    UniqueFd theirs = MoveAboveStandardFds(UniqueFd(pair[1]), "Chromium");
    std::vector<ChildFd> fds;
    if (!launch.showBrowserLog)
        fds = {{kDevNull, STDOUT_FILENO}, {kDevNull, STDERR_FILENO}};
    fds.push_back({theirs.Get(), kCommandFd});
    fds.push_back({theirs.Get(), kAnswerFd});
    process_.Watch(SpawnBrowser(ChromiumArguments(launch, ::geteuid() == 0),
                                ChromiumEnvironment(launch, environ), fds, "Chromium"));
    // Our copy of the browser's end must go, or a browser that has gone
    // would never show as end of file.
    theirs.Reset();
    socket_ = std::move(ours);
}

ChromiumProcess::~ChromiumProcess() {
    // Chromium ends itself when its DevTools socket closes; it gets time for
    // that before its process group is asked to go, and then forced.
    socket_.Reset();
    process_.End(std::chrono::seconds(5), std::chrono::seconds(2));
}

void ChromiumProcess::LetRunOn() {
    socket_.Reset();
    process_.LetRunOn();
}

UniqueFd ChromiumProcess::TakeDevToolsSocket() {
    return std::move(socket_);
}

bool ChromiumProcess::HasExited() {
    return process_.HasExited();
}

}  // namespace fav
