#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/request_task.h"

class QWidget;

namespace fav {

class AutostartEntry;
class Prompts;
class SessionController;
class ShellOpener;
class SingleInstanceChannel;
class SingleInstanceLock;

struct StartupInputs {
    std::vector<std::string> arguments;  // the command line after the program's name
    std::filesystem::path programFile;   // for the autostart entry
    std::filesystem::path programFolder;
    std::string serviceBaseUrl;           // ends in "/"
    HttpOptions transport;                // how the service is reached (an extra CA)
    std::filesystem::path autostartFile;  // the XDG autostart entry
    // $XDG_RUNTIME_DIR: where the running instance listens for later starts
    // when it is private; empty without one.
    std::filesystem::path runtimeFolder;
    // A later start's permission to bring the running window to the front
    // on Wayland (null elsewhere): the launcher's activation token, empty
    // without one; else one asked for with the user's answer to the message
    // box given (`tokenFrom`), handed on while the box is still up, which
    // then stays up a moment for the focus to pass to the running window
    // (`letFocusPass` runs `then` once it has, without waiting itself);
    // else one asked for without a window, which mutter and KWin may not
    // honour (`askedToken`). Asked only when another instance runs.
    std::function<std::string()> launcherToken;
    std::function<std::string(QWidget* box)> tokenFrom;
    std::function<void(QWidget* box, std::function<void()> then)> letFocusPass;
    std::function<std::string()> askedToken;
    std::function<void()> endProgram;  // ends the event loop
};

enum class StartupOutcome {
    AlreadyRunning,
    UpdaterStarted,
    StartCancelled,  // the splash's cancel, while the service kept the start waiting
    LoginCancelled,
    EndedFromOutside,  // a termination signal during the start-up
    SessionStarted,
};

// The program from its start to the first session. Owns what lives as long as
// the process: the instance lock, the context the forms share, the sessions.
class ClientProgram final {
public:
    ClientProgram(StartupInputs inputs, Prompts& prompts, ShellOpener& shell);
    ~ClientProgram();

    // The start-up routine, in order: the version, the single instance, the
    // update check, the settings, the pattern lists, the login. Its requests
    // answer to the running event loop; the task ends with the outcome.
    Task<StartupOutcome> Start();

    AppContext& context() { return context_; }
    SessionController& sessions() { return *sessions_; }

private:
    enum class Instance { Alone, OtherShown, OtherShownTold, OtherNotInFront, OtherUnreached };
    Task<Instance> OtherInstanceRuns(const std::filesystem::path& settingsFolder);

    StartupInputs inputs_;
    AppContext context_;
    std::unique_ptr<SingleInstanceLock> instance_;
    std::unique_ptr<SingleInstanceChannel> channel_;
    std::unique_ptr<AutostartEntry> autostart_;
    std::unique_ptr<SessionController> sessions_;
};

}  // namespace fav
