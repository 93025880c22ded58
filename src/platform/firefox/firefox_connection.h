#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/firefox/bidi_socket.h"
#include "platform/firefox/firefox_process.h"
#include "platform_core/driven/page_evaluator.h"

namespace fav {

struct FirefoxOptions {
    // Headless runs show no window (tests); the client shows windows.
    bool Headless = false;
    // The binary. Without one, no Firefox is started and sites go to the
    // fallback opener.
    std::optional<std::string> BrowserPath;
    // Where the profile folder is made; $XDG_CACHE_HOME/favorite when not given.
    std::optional<std::filesystem::path> ProfileParent;
    // user.js lines added after the client's own (tests lock the network).
    std::string ExtraPreferences;
    // How long one command may take before the browser counts as stuck. The
    // watch runs on the client's browser thread, which waits this long for a
    // page whose script hangs; the windows do not wait, and the program's end
    // waits for one command at most.
    std::chrono::milliseconds CommandTimeout{3000};
    // How long a starting browser may take until its session is open.
    std::chrono::milliseconds StartupTimeout{30000};
    // Let Firefox's own log through to the program's stderr.
    bool ShowBrowserLog = false;
};

// A started Firefox with an open WebDriver BiDi session.
struct RunningFirefox {
    FirefoxProcess process;  // destroyed last: waits for the browser's exit
    BidiSocket socket;       // destroyed first

    RunningFirefox(const FirefoxLaunch& launch, std::chrono::milliseconds timeout);
};

// Starts Firefox and opens its session, waiting up to `timeout`. Touches no
// connection, so it may run on any thread. Null when the browser cannot be
// started or does not answer; such a browser is ended, and its profile
// removed, on the way out.
std::unique_ptr<RunningFirefox> StartFirefox(const FirefoxLaunch& launch,
                                             std::chrono::milliseconds timeout);

// The client's one Firefox: started on demand, spoken to over WebDriver BiDi,
// and ended with this object or left running for the user. Window, document
// and element objects share it, so they stay safe to use after the browser is
// gone: their calls then fail.
class FirefoxConnection final : public PageEvaluator {
public:
    explicit FirefoxConnection(FirefoxOptions options);
    ~FirefoxConnection() override;
    FirefoxConnection(const FirefoxConnection&) = delete;
    FirefoxConnection& operator=(const FirefoxConnection&) = delete;

    const FirefoxOptions& Options() const { return options_; }
    bool HasBinary() const { return options_.BrowserPath.has_value(); }

    // True while a started browser is still there.
    bool IsRunning();

    // Starts the browser showing `firstUrl` and waits for it. False when it
    // cannot be started or does not answer.
    bool Launch(const std::string& firstUrl);
    // Makes the profile and the command line: what StartFirefox needs.
    // Nothing when there is no binary or no profile could be made.
    std::optional<FirefoxLaunch> PrepareLaunch(const std::string& firstUrl);
    // Takes a browser that StartFirefox started.
    void Adopt(std::unique_ptr<RunningFirefox> browser);

    // A command. A broken connection ends the browser, so the next opening
    // starts a fresh one.
    nlohmann::json Call(std::string_view method, const nlohmann::json& params);

    // Evaluates a script in a page (a top-level browsing context), in a
    // sandbox beside the page's scripts, and returns its value as plain JSON.
    nlohmann::json Evaluate(const std::string& contextId, const std::string& expression) override;

    // Closes the browser, waiting for it; its keeper removes the profile.
    void Shutdown();

    // The client ends, the user's pages stay: the session ends and the
    // browser runs on; its keeper removes the profile once it has gone.
    void LeaveRunning();

private:
    // Lets go of the browser without waiting on this thread.
    void EndBrowser();

    FirefoxOptions options_;
    std::unique_ptr<RunningFirefox> running_;
};

}  // namespace fav
