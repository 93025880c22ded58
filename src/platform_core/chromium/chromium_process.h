#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform_core/driven/browser_process.h"
#include "system/unique_fd.h"

namespace fav {

// The Chromium binary to run: $FAVORITE_BROWSER when set (and nothing when
// that is not an executable file), else "chromium" on the PATH.
std::optional<std::string> LocateChromium();

struct ChromiumLaunch {
    std::string binary;
    std::filesystem::path profileDir;
    bool headless = false;
    bool showBrowserLog = false;  // else Chromium's own log goes to /dev/null
    std::string firstUrl;         // opened in the first window; may be empty
    // Chromium's --host-resolver-rules, when set: tests map every name but
    // their own loopback hosts to "not found", so no name reaches a resolver.
    std::string hostResolverRules;
};

// The command line for a launch. The sandbox is switched off only for root,
// where Chromium refuses to start with it.
std::vector<std::string> ChromiumArguments(const ChromiumLaunch& launch, bool runningAsRoot);

// The browser's environment: the program's own (`inherited`, "NAME=value"
// entries), with the crash dump folder put inside the profile. Chromium
// keeps its crash database under the user's ~/.config/chromium whatever
// profile it runs on; in the profile it goes with it.
std::vector<std::string> ChromiumEnvironment(const ChromiumLaunch& launch,
                                             const char* const* inherited);

// A running Chromium that reads DevTools commands on its fd 3 and writes
// answers on its fd 4, both ends of one socket whose other end the parent
// keeps. The socket, unlike a pipe, lets the parent write without risking
// SIGPIPE when Chromium is gone.
class ChromiumProcess final {
public:
    // Starts Chromium in a process group of its own. Throws BrowserError when
    // it cannot be started. A thread of this object waits for its end and
    // reaps it at once, so a browser the user closes leaves no zombie.
    explicit ChromiumProcess(const ChromiumLaunch& launch);
    // Waits a little for Chromium to exit (closing the DevTools socket, which
    // the owner does first, asks it to), then ends its process group.
    ~ChromiumProcess();
    ChromiumProcess(const ChromiumProcess&) = delete;
    ChromiumProcess& operator=(const ChromiumProcess&) = delete;

    // The parent's end of the DevTools socket; taken once by the caller.
    UniqueFd TakeDevToolsSocket();
    bool HasExited();
    // Lets the browser run on without this object: nothing is waited for or
    // ended when it goes (it is still reaped should it end first).
    void LetRunOn();
    pid_t Pid() const { return process_.Pid(); }

private:
    // Declared first, so it goes last: the socket closes before the wait.
    BrowserProcess process_;
    UniqueFd socket_;
};

}  // namespace fav
