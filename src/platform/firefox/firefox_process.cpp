#include "platform/firefox/firefox_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "browser/browser_objects.h"
#include "platform_core/driven/browser_keeper.h"
#include "platform_core/driven/browser_spawn.h"
#include "system/unique_fd.h"

extern char** environ;

namespace fav {
namespace {

constexpr std::string_view kAnnouncement = "WebDriver BiDi listening on ";
// A line of Firefox's output longer than this is no announcement.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
// How long Firefox may take to go once asked to, before it is forced.
constexpr std::chrono::seconds kAfterTerm{5};

// The environment for the browser: ours, with the crash reporter off (a
// crash report would be offered for sending to Mozilla).
std::vector<std::string> BrowserEnvironment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("MOZ_CRASHREPORTER"))
            env.emplace_back(text);
    }
    env.emplace_back("MOZ_CRASHREPORTER_DISABLE=1");
    return env;
}

}  // namespace

std::vector<std::string> FirefoxArguments(const FirefoxLaunch& launch) {
    std::vector<std::string> args = {
        launch.binary,
        "--no-remote",
        "--profile",
        launch.profileDir.string(),
        "--remote-debugging-port",
        "0",
    };
    if (launch.headless)
        args.emplace_back("--headless");
    // Only web addresses get here, so the address can never read as a switch.
    if (!launch.firstUrl.empty())
        args.push_back(launch.firstUrl);
    return args;
}

std::optional<std::string> BidiSessionAddress(std::string_view line) {
    const std::size_t at = line.find(kAnnouncement);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view address = line.substr(at + kAnnouncement.size());
    address = address.substr(0, address.find_first_of(" \t\r\n"));
    for (const std::string_view loopback : {"ws://127.0.0.1:", "ws://[::1]:", "ws://localhost:"}) {
        if (!address.starts_with(loopback))
            continue;
        const std::string_view port = address.substr(loopback.size());
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        return std::string(address) + "/session";
    }
    return std::nullopt;
}

FirefoxProcess::FirefoxProcess(const FirefoxLaunch& launch, std::chrono::milliseconds timeout) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        throw BrowserError(std::string("cannot create a pipe: ") + std::strerror(errno));
    UniqueFd outputRead(output[0]);
    UniqueFd outputWrite = MoveAboveStandardFds(UniqueFd(output[1]), "Firefox");
    process_.Watch(SpawnBrowser(
        FirefoxArguments(launch), BrowserEnvironment(),
        {{outputWrite.Get(), STDOUT_FILENO}, {outputWrite.Get(), STDERR_FILENO}}, "Firefox"));
    // Our copy of the browser's end must go, or a browser that has gone
    // would never show as end of file.
    outputWrite.Reset();

    // Firefox announces its remote agent's address on its output.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string pending;
    char buffer[4096];
    while (address_.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{outputRead.Get(), POLLIN, 0};
        const int ready =
            left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            process_.End(std::chrono::milliseconds(0), kAfterTerm);
            throw BrowserError("Firefox announced no WebDriver BiDi address in time");
        }
        const ssize_t n = ::read(outputRead.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            process_.End(std::chrono::milliseconds(0), kAfterTerm);
            throw BrowserError("Firefox ended before its remote agent listened");
        }
        if (launch.showBrowserLog) [[maybe_unused]]
            const auto shown = ::write(STDERR_FILENO, buffer, n);
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t lineEnd;
        while (address_.empty() && (lineEnd = pending.find('\n')) != std::string::npos) {
            if (auto found = BidiSessionAddress(std::string_view(pending).substr(0, lineEnd)))
                address_ = std::move(*found);
            pending.erase(0, lineEnd + 1);
        }
        if (pending.size() > kMaxLineBytes)
            pending.clear();
    }

    // From here on the keeper drains the output, so the browser never blocks
    // on a full pipe, and removes the profile once every process of the
    // browser has closed its end.
    if (!HandBrowserToKeeper(std::move(outputRead), launch.profileDir)) {
        process_.End(std::chrono::milliseconds(0), kAfterTerm);
        throw BrowserError("cannot start the process that looks after Firefox's profile");
    }
}

FirefoxProcess::~FirefoxProcess() {
    process_.End(std::chrono::seconds(5), kAfterTerm);
}

}  // namespace fav
