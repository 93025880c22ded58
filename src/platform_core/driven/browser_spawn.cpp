#include "platform_core/driven/browser_spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "browser/browser_objects.h"

namespace fav {
namespace {

// The child's descriptors are placed below this; ours wait above it.
constexpr int kFirstFreeFd = 10;

std::vector<char*> PointersTo(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const auto& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

UniqueFd MoveAboveStandardFds(UniqueFd fd, std::string_view browser) {
    const int moved = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, kFirstFreeFd);
    if (moved < 0)
        throw BrowserError("cannot prepare " + std::string(browser) +
                           "'s descriptors: " + std::strerror(errno));
    return UniqueFd(moved);
}

pid_t SpawnBrowser(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::vector<ChildFd>& fds, std::string_view browser) {
    // The child reports a failed exec through this pipe; a successful exec
    // closes it unread.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        throw BrowserError(std::string("cannot create a pipe: ") + std::strerror(errno));
    UniqueFd statusRead(status[0]);
    UniqueFd statusWrite = MoveAboveStandardFds(UniqueFd(status[1]), browser);
    const UniqueFd devNull =
        MoveAboveStandardFds(UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC)), browser);

    // Everything the child touches is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed.
    const std::vector<char*> argv = PointersTo(args);
    const std::vector<char*> envp = PointersTo(env);
    int highest = STDERR_FILENO;
    for (const ChildFd& fd : fds)
        highest = std::max(highest, fd.to);
    sigset_t noSignals;
    sigemptyset(&noSignals);

    const pid_t pid = ::fork();
    if (pid < 0)
        throw BrowserError("cannot start " + std::string(browser) + ": " + std::strerror(errno));
    if (pid == 0) {
        ::setpgid(0, 0);
        ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        ::dup2(devNull.Get(), STDIN_FILENO);
        for (const ChildFd& fd : fds)
            ::dup2(fd.from == kDevNull ? devNull.Get() : fd.from, fd.to);
        // Descriptors the program left inheritable must not leak into the
        // browser; failing that on an old kernel is harmless.
        ::syscall(SYS_close_range, highest + 1, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(statusWrite.Get(), &error, sizeof error);
        ::_exit(127);
    }

    // Our copy of the child's end must go, or a child that ran the program
    // would never show as end of file.
    statusWrite.Reset();
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(statusRead.Get(), &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        ::waitpid(pid, nullptr, 0);
        throw BrowserError("cannot run " + args.front() + ": " + std::strerror(execError));
    }
    return pid;
}

}  // namespace fav
