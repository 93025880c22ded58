#include "platform_core/driven/browser_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace fav {

struct BrowserProcess::ExitState {
    std::mutex mutex;
    std::condition_variable ended;
    bool reaped = false;
};

BrowserProcess::~BrowserProcess() {
    End(std::chrono::seconds(5), std::chrono::seconds(5));
}

void BrowserProcess::Watch(pid_t pid) {
    pid_ = pid;
    exit_ = std::make_shared<ExitState>();
    reaper_ = std::thread([pid, state = exit_] {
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

bool BrowserProcess::HasExited() {
    if (!exit_)
        return true;
    const std::lock_guard lock(exit_->mutex);
    return exit_->reaped;
}

bool BrowserProcess::WaitForExit(std::chrono::milliseconds limit) {
    std::unique_lock lock(exit_->mutex);
    return exit_->ended.wait_for(lock, limit, [this] { return exit_->reaped; });
}

void BrowserProcess::SignalGroup(int signalNumber) {
    const std::lock_guard lock(exit_->mutex);
    if (!exit_->reaped)
        ::kill(-pid_, signalNumber);
}

void BrowserProcess::End(std::chrono::milliseconds ownExit, std::chrono::milliseconds afterTerm) {
    // Nothing started, already ended, or let run on.
    if (!reaper_.joinable())
        return;
    if (!WaitForExit(ownExit)) {
        SignalGroup(SIGTERM);
        if (!WaitForExit(afterTerm))
            SignalGroup(SIGKILL);
    }
    // A killed process always exits: the reaper ends with it.
    reaper_.join();
}

void BrowserProcess::LetRunOn() {
    if (reaper_.joinable())
        reaper_.detach();
}

}  // namespace fav
