#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_core/browser_choice.h"
#include "browser/browser_objects.h"
#include "platform_core/browser_locator.h"
#include "service/shell_open.h"

namespace fav {

class ChromiumBrowser;
class FirefoxBrowser;

// The browser the client opens sites in and whose windows the login watch
// looks at, as the user chose it in the settings window (or FAVORITE_BROWSER
// decides): Firefox, Chromium or Chrome driven by the client, or the
// desktop's default browser, where sites open but no window is ever found.
// Every browser the client started stays open for the user at the end, and
// when the user picks another one.
class BrowserSwitch final : public BrowserWindowList, public ShellOpener, public BrowserChooser {
public:
    // Runs a task later on the thread that owns the browser (the window's).
    using Dispatch = std::function<void(std::function<void()> task)>;

    struct Setup {
        std::filesystem::path choiceFile;  // browser.ini in the settings folder
        std::string configured;            // FAVORITE_BROWSER, "" when unset
        std::string pathVariable;          // PATH
        // Browsers start on a thread of their own and report back through
        // these (see ChromiumBrowser::StartInBackground); without a dispatch
        // an opening waits for the start.
        Dispatch dispatch;
        std::function<void(bool busy)> busy;
        bool headless = false;           // tests
        std::string firefoxPreferences;  // extra user.js lines (tests)
    };

    BrowserSwitch(ShellOpener& desktop, Setup setup);
    ~BrowserSwitch() override;
    BrowserSwitch(const BrowserSwitch&) = delete;
    BrowserSwitch& operator=(const BrowserSwitch&) = delete;

    std::vector<std::shared_ptr<BrowserWindow>> Windows() override;
    void ShellOpen(const std::string& target) override;

    std::vector<BrowserKind> Offered() override;
    BrowserKind Current() override { return selection_.kind; }
    bool FromEnvironment() override { return selection_.fromEnvironment; }
    std::string Choose(BrowserKind kind) override;

    const BrowserSelection& Selection() const { return selection_; }

private:
    void Use(const BrowserSelection& selection);

    ShellOpener& desktop_;
    Setup setup_;
    BrowserSelection selection_;
    std::unique_ptr<ChromiumBrowser> chromium_;
    std::unique_ptr<FirefoxBrowser> firefox_;
    BrowserWindowList* windows_ = nullptr;  // the driven browser, or null
    ShellOpener* opener_ = nullptr;
};

}  // namespace fav
