#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform_core/driven/browser_process.h"

namespace fav {

struct FirefoxLaunch {
    std::string binary;
    std::filesystem::path profileDir;
    bool headless = false;
    bool showBrowserLog = false;  // else Firefox's own log goes nowhere
    std::string firstUrl;         // opened in the first window; may be empty
};

// The command line for a launch: a fresh instance on our profile, never
// handing the address to a Firefox the user already runs, with the remote
// agent on a loopback port the system picks.
std::vector<std::string> FirefoxArguments(const FirefoxLaunch& launch);

// The WebDriver BiDi address in a line of Firefox's output ("WebDriver BiDi
// listening on ws://127.0.0.1:PORT"), with the session path appended; nothing
// for any other line, and nothing for an address that is not on this
// machine's loopback, which the client would never connect to.
std::optional<std::string> BidiSessionAddress(std::string_view outputLine);

// A running Firefox with its remote agent listening. Its output goes into a
// pipe that a keeper process drains for as long as any of the browser's
// processes lives; the keeper then removes the profile. So the profile goes
// once the browser has gone, whether the client ended it, the user closed it
// after the client had ended, or the client crashed.
class FirefoxProcess final {
public:
    // Starts Firefox in a process group of its own and waits up to `timeout`
    // for its remote agent's address. Throws BrowserError when it cannot be
    // started or announces no address in time (it is then ended).
    FirefoxProcess(const FirefoxLaunch& launch, std::chrono::milliseconds timeout);
    // Waits a little for Firefox to exit (the owner asks it to close first),
    // then ends its process group; unless LetRunOn was called.
    ~FirefoxProcess();
    FirefoxProcess(const FirefoxProcess&) = delete;
    FirefoxProcess& operator=(const FirefoxProcess&) = delete;

    // ws://127.0.0.1:PORT/session
    const std::string& SessionAddress() const { return address_; }
    pid_t Pid() const { return process_.Pid(); }
    bool HasExited() { return process_.HasExited(); }
    // Lets the browser run on without this object: nothing is waited for or
    // ended when it goes. Its reaper stays with it, so a browser the user
    // closes later leaves no defunct process under the program.
    void LetRunOn() { process_.LetRunOn(); }

private:
    BrowserProcess process_;
    std::string address_;
};

}  // namespace fav
