#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform_core/chromium/chromium_process.h"
#include "platform_core/chromium/devtools_pipe.h"
#include "platform_core/chromium/profile_dir.h"
#include "platform_core/driven/page_evaluator.h"

namespace fav {

struct ChromiumOptions {
    // Headless runs show no window (tests); the client shows windows.
    bool Headless = false;
    // The binary; LocateChromium() when not given.
    std::optional<std::string> BrowserPath;
    // Where the profile folder is made; ProfileDir::DefaultParent() when not given.
    std::optional<std::filesystem::path> ProfileParent;
    // How long one command may take before the browser counts as stuck. The
    // client's browser thread waits this long for a page whose script hangs;
    // the windows do not wait, and the program's end waits for one command
    // at most.
    std::chrono::milliseconds CommandTimeout{3000};
    // How long a starting browser may take to answer its first command.
    std::chrono::milliseconds StartupTimeout{20000};
    // Let Chromium's own log through to the program's stderr.
    bool ShowBrowserLog = false;
    // Chromium's --host-resolver-rules; none for the client.
    std::string HostResolverRules;
};

// A started Chromium and the pipe to it, ready for commands.
struct RunningBrowser {
    ChromiumProcess process;  // destroyed last: waits for the browser's exit
    DevToolsPipe pipe;        // destroyed first: closing it asks Chromium to quit

    explicit RunningBrowser(const ChromiumLaunch& launch)
        : process(launch), pipe(process.TakeDevToolsSocket()) {}
};

// Starts Chromium and waits (up to `timeout`) for its first answer. Touches
// no connection, so it may run on any thread. Null when the browser cannot be
// started or does not answer; such a browser is ended on the way out.
std::unique_ptr<RunningBrowser> StartBrowser(const ChromiumLaunch& launch,
                                             std::chrono::milliseconds timeout);

// The client's one Chromium: started on demand, spoken to over its DevTools
// socket, and ended (profile removed) with this object, or left running for
// the user. Window, document and element objects share it, so they stay safe
// to use after the browser is gone: their calls then fail.
class ChromiumConnection final : public PageEvaluator {
public:
    explicit ChromiumConnection(ChromiumOptions options);
    ~ChromiumConnection() override;
    ChromiumConnection(const ChromiumConnection&) = delete;
    ChromiumConnection& operator=(const ChromiumConnection&) = delete;

    const ChromiumOptions& Options() const { return options_; }
    bool HasBinary() const { return binary_.has_value(); }

    // True while a started browser is still there.
    bool IsRunning();

    // Starts the browser showing `firstUrl`. False when it cannot be started
    // or does not answer. Waits for the browser: PrepareLaunch, StartBrowser
    // elsewhere and Adopt do the same without waiting on this thread.
    bool Launch(const std::string& firstUrl);

    // Ends a browser still held and makes the profile: what StartBrowser
    // needs. Nothing when there is no binary or no profile could be made.
    std::optional<ChromiumLaunch> PrepareLaunch(const std::string& firstUrl);
    // Takes a browser that StartBrowser started.
    void Adopt(std::unique_ptr<RunningBrowser> browser);

    // A browser-level command. A broken connection ends the browser, so the
    // next opening starts a fresh one.
    nlohmann::json Call(std::string_view method, const nlohmann::json& params);

    // Evaluates a script in a page, in a world of its own beside the page's
    // scripts, and returns its value.
    nlohmann::json Evaluate(const std::string& targetId, const std::string& expression) override;

    // Forgets sessions of pages that no longer exist.
    void KeepSessionsOf(const std::set<std::string>& liveTargets);

    // Ends the browser and removes its profile, waiting for the browser.
    void Shutdown();

    // The client ends, the user's pages stay: a running browser is handed to
    // a keeper process that removes the profile once the browser has gone.
    // Without a running browser, the same as Shutdown.
    void LeaveRunning();

private:
    nlohmann::json CallIn(std::string_view method, const nlohmann::json& params,
                          const std::string& sessionId);
    std::string SessionFor(const std::string& targetId);
    nlohmann::json EvaluateOnce(const std::string& targetId, const std::string& expression);
    // Lets go of the browser without waiting on this thread: one that is
    // still shutting down is ended on a thread of its own, and takes its
    // profile with it, so the next start gets a fresh one.
    void EndBrowser();

    ChromiumOptions options_;
    std::optional<std::string> binary_;
    std::unique_ptr<ProfileDir> profile_;
    std::unique_ptr<RunningBrowser> running_;
    std::map<std::string, std::string> sessions_;  // page target id -> session id
};

}  // namespace fav
