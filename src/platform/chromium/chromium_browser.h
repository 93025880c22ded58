#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/browser_objects.h"
#include "platform/chromium/chromium_connection.h"
#include "service/shell_open.h"

namespace fav {

// The browser the client opens sites in: Chromium, started on the first
// opening with a profile of its own, every site in a new window; its pages
// are the windows a login watch looks at. Without a usable Chromium, web
// addresses go to the fallback opener (the desktop's default browser) and no
// window is ever found.
class ChromiumBrowser final : public BrowserWindowList, public ShellOpener {
public:
    ChromiumBrowser(ChromiumOptions options, ShellOpener& fallback);
    ~ChromiumBrowser() override;
    ChromiumBrowser(const ChromiumBrowser&) = delete;
    ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;

    // Whether a Chromium binary was found.
    bool HasChromium() const { return connection_->HasBinary(); }
    bool IsRunning() { return connection_->IsRunning(); }

    // The browser's pages; none while Chromium is not running (this never
    // starts it).
    std::vector<std::shared_ptr<BrowserWindow>> Windows() override;

    // Opens a web address in a new Chromium window, starting Chromium when
    // needed. Anything that is not an http or https address, and every
    // address when Chromium is missing or fails, goes to the fallback.
    void ShellOpen(const std::string& target) override;

private:
    bool OpenInChromium(const std::string& url);

    std::shared_ptr<ChromiumConnection> connection_;
    ShellOpener& fallback_;
};

}  // namespace fav
