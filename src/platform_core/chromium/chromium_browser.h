#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_objects.h"
#include "platform_core/chromium/chromium_connection.h"
#include "service/shell_open.h"

namespace fav {

// The browser the client opens sites in: Chromium, started on the first
// opening with a profile of its own, every site in a new window; its pages
// are the windows a login watch looks at. Without a usable Chromium, web
// addresses go to the fallback opener (the desktop's default browser) and no
// window is ever found.
class ChromiumBrowser final : public BrowserWindowList, public ShellOpener {
public:
    // Runs a task later on the thread that owns the browser (the browser's
    // own thread in the client).
    using Dispatch = std::function<void(std::function<void()> task)>;

    ChromiumBrowser(ChromiumOptions options, ShellOpener& fallback);
    // Ends the browser, or leaves it open for the user when told to
    // (LeaveOpenAtEnd).
    ~ChromiumBrowser() override;
    ChromiumBrowser(const ChromiumBrowser&) = delete;
    ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;

    // From now on a browser is started on a thread of its own: ShellOpen
    // returns at once, `busy(true)` tells that a start is under way, and
    // when it is done `dispatch` brings the result back to this thread,
    // which opens the address (and any asked for meanwhile) and calls
    // `busy(false)`. Without this, ShellOpen waits for the start.
    void StartInBackground(Dispatch dispatch, std::function<void(bool busy)> busy);

    // At the end the browser keeps running with the user's pages, and its
    // profile is removed once it has closed.
    void LeaveOpenAtEnd() { leaveOpen_ = true; }

    bool IsRunning() { return connection_->IsRunning(); }
    bool IsStarting() const { return starting_; }

    // The browser's pages; none while Chromium is not running (this never
    // starts it).
    std::vector<std::shared_ptr<BrowserWindow>> Windows() override;

    // Opens a web address in a new Chromium window, starting Chromium when
    // needed; when Chromium is missing or fails, the fallback opens it.
    // Anything that is not a well-formed http or https address is opened
    // nowhere.
    void ShellOpen(const std::string& target) override;

private:
    bool OpenInChromium(const std::string& url);
    bool OpenInRunningChromium(const std::string& url);
    void BeginBackgroundStart(const ChromiumLaunch& launch, const std::string& url);
    void BackgroundStartDone(std::unique_ptr<RunningBrowser> browser, const std::string& url);
    void SetBusy(bool busy);

    std::shared_ptr<ChromiumConnection> connection_;
    ShellOpener& fallback_;
    Dispatch dispatch_;
    std::function<void(bool)> busy_;
    bool starting_ = false;
    bool leaveOpen_ = false;
    std::vector<std::string> waitingForStart_;
    // Cleared when this object goes, so a start finishing later finds no owner.
    std::shared_ptr<ChromiumBrowser*> self_;
};

}  // namespace fav
