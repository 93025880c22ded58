#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser_objects.h"
#include "platform_core/chromium/chromium_connection.h"
#include "platform_core/driven/driven_browser.h"
#include "service/shell_open.h"

namespace fav {

// The browser the client opens sites in: Chromium, started on the first
// opening with a profile of its own, every site in a new window; its pages
// are the windows a login watch looks at. Without a usable Chromium, web
// addresses go to the fallback opener (the desktop's default browser) and no
// window is ever found.
class ChromiumBrowser final
    : public DrivenBrowser<ChromiumConnection, RunningBrowser, ChromiumLaunch> {
public:
    ChromiumBrowser(ChromiumOptions options, ShellOpener& fallback);

    // The browser's pages; none while Chromium is not running (this never
    // starts it).
    std::vector<std::shared_ptr<BrowserWindow>> Windows() override;

    // Opens a web address in a new Chromium window, starting Chromium when
    // needed; when Chromium is missing or fails, the fallback opens it.
    // Anything that is not a well-formed http or https address is opened
    // nowhere.
    void ShellOpen(const std::string& target) override;

private:
    std::optional<std::string> OpenInRunningBrowser(const std::string& url) override;
};

}  // namespace fav
