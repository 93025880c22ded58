#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/browser_objects.h"
#include "platform/firefox/firefox_connection.h"
#include "platform_core/driven/driven_browser.h"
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
    // The browsing context's id, which a tab keeps through every navigation.
    std::string PageId() override { return contextId_; }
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
// on the first opening with a profile of its own, every further site in a new
// tab of it; its tabs are the windows a login watch looks at. Without a usable
// Firefox, web addresses go to the fallback opener and no window is found.
class FirefoxBrowser final
    : public DrivenBrowser<FirefoxConnection, RunningFirefox, FirefoxLaunch> {
public:
    FirefoxBrowser(FirefoxOptions options, ShellOpener& fallback);

    // The browser's tabs; none while Firefox is not running (this never
    // starts it).
    std::vector<std::shared_ptr<BrowserWindow>> Windows() override;

    // Opens a web address in a new tab of the Firefox the client drives,
    // starting Firefox when needed. Anything that is not an http or https address, and every
    // address when Firefox is missing or fails, goes to the fallback.
    void ShellOpen(const std::string& target) override;

private:
    std::optional<std::string> OpenInRunningBrowser(const std::string& url) override;
};

}  // namespace fav
