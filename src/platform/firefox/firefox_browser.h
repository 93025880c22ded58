#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/browser_objects.h"
#include "platform/firefox/firefox_connection.h"
#include "service/shell_open.h"

namespace fav {

// A Firefox tab (a top-level browsing context): what the client calls a
// browser window.
class FirefoxWindow final : public BrowserWindow {
public:
    FirefoxWindow(std::shared_ptr<FirefoxConnection> connection, std::string contextId,
                  std::string url);

    // The address the browser reported when the window list was read.
    std::string LocationUrl() override { return url_; }
    // The page's title, read from the page; empty while it cannot be read.
    std::string Title() override;
    std::shared_ptr<HtmlDocument> Document() override;
    void BringToFront() override;

    const std::string& ContextId() const { return contextId_; }
    // Evaluates a script in the window's top document and returns its value.
    nlohmann::json Evaluate(const std::string& expression);

private:
    std::shared_ptr<FirefoxConnection> connection_;
    std::string contextId_;
    std::string url_;
};

// The browser the client opens sites in when the user chose Firefox: started
// on the first opening with a profile of its own, every site in a new
// window; its tabs are the windows a login watch looks at. Without a usable
// Firefox, web addresses go to the fallback opener and no window is found.
class FirefoxBrowser final : public BrowserWindowList, public ShellOpener {
public:
    // Runs a task later on the thread that owns the browser (the browser's
    // own thread in the client).
    using Dispatch = std::function<void(std::function<void()> task)>;

    FirefoxBrowser(FirefoxOptions options, ShellOpener& fallback);
    // Closes the browser, or leaves it open for the user when told to.
    ~FirefoxBrowser() override;
    FirefoxBrowser(const FirefoxBrowser&) = delete;
    FirefoxBrowser& operator=(const FirefoxBrowser&) = delete;

    // From now on a browser is started on a thread of its own: ShellOpen
    // returns at once, `busy(true)` tells that a start is under way, and
    // when it is done `dispatch` brings the result back to this thread,
    // which opens the address (and any asked for meanwhile) and calls
    // `busy(false)`. Without this, ShellOpen waits for the start.
    void StartInBackground(Dispatch dispatch, std::function<void(bool busy)> busy);

    // At the end the browser keeps running with the user's pages; its
    // profile is removed once it has closed.
    void LeaveOpenAtEnd() { leaveOpen_ = true; }

    bool IsRunning() { return connection_->IsRunning(); }
    bool IsStarting() const { return starting_; }

    // The browser's tabs; none while Firefox is not running (this never
    // starts it).
    std::vector<std::shared_ptr<BrowserWindow>> Windows() override;

    // Opens a web address in a new Firefox window, starting Firefox when
    // needed. Anything that is not an http or https address, and every
    // address when Firefox is missing or fails, goes to the fallback.
    void ShellOpen(const std::string& target) override;

private:
    bool OpenInFirefox(const std::string& url);
    bool OpenInRunningFirefox(const std::string& url);
    void BeginBackgroundStart(const FirefoxLaunch& launch, const std::string& url);
    void BackgroundStartDone(std::unique_ptr<RunningFirefox> browser, const std::string& url);
    void SetBusy(bool busy);

    std::shared_ptr<FirefoxConnection> connection_;
    ShellOpener& fallback_;
    Dispatch dispatch_;
    std::function<void(bool)> busy_;
    bool starting_ = false;
    bool leaveOpen_ = false;
    std::vector<std::string> waitingForStart_;
    // Cleared when this object goes, so a start finishing later finds no owner.
    std::shared_ptr<FirefoxBrowser*> self_;
};

}  // namespace fav
