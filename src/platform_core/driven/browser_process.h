#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <thread>

namespace fav {

// A started browser's process, whichever browser it is: a thread of this
// object waits for it and reaps it the moment it exits, whoever ended it, so
// a browser the user closes leaves no defunct process under the program; and
// its process group is signalled only while it is not reaped, so the number
// never names another process.
class BrowserProcess final {
public:
    BrowserProcess() = default;
    // Ends the browser as End(5 s, 5 s) does, unless it has ended already or
    // was let run on.
    ~BrowserProcess();
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    // Takes a started browser, the leader of a process group of its own.
    // Once only.
    void Watch(pid_t pid);

    pid_t Pid() const { return pid_; }
    // True once the browser has been reaped, and when none was started.
    bool HasExited();
    // Waits up to `ownExit` for the browser to leave by itself (its owner
    // has asked it to), then asks its process group to go, waits up to
    // `afterTerm`, and then forces it. Returns once it is reaped.
    void End(std::chrono::milliseconds ownExit, std::chrono::milliseconds afterTerm);
    // Lets the browser run on without this object: nothing is waited for or
    // ended when it goes. Its reaper stays with it, so a browser the user
    // closes later is still reaped.
    void LetRunOn();

    // Shared with the reaper thread, which may outlive the object (LetRunOn).
    struct ExitState;

private:
    bool WaitForExit(std::chrono::milliseconds limit);
    void SignalGroup(int signalNumber);

    pid_t pid_ = -1;
    std::shared_ptr<ExitState> exit_;
    std::thread reaper_;
};

}  // namespace fav
