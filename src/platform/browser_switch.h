#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_core/browser_choice.h"
#include "browser/browser_objects.h"
#include "browser/browser_thread.h"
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
//
// The driven browser belongs to a thread of its own (Thread()): its windows
// are listed and sites opened there, never on the window's thread. The
// choice (Offered, Current, Choose) is the window's; a new choice takes
// effect on the browser's thread, after the calls already queued there.
class BrowserSwitch final : public BrowserWindowList, public ShellOpener, public BrowserChooser {
public:
    struct Setup {
        std::filesystem::path choiceFile;  // browser.ini in the settings folder
        std::string configured;            // FAVORITE_BROWSER, "" when unset
        std::string pathVariable;          // PATH
        // A browser starts on a thread of its own (see
        // ChromiumBrowser::StartInBackground) and tells here, on the
        // browser's thread, that a start is under way or over.
        std::function<void(bool busy)> busy;
        bool headless = false;           // tests
        std::string firefoxPreferences;  // extra user.js lines (tests)
    };

    // `desktop` opens what no driven browser opens; it is called on the
    // browser's thread.
    BrowserSwitch(ShellOpener& desktop, Setup setup);
    // Ends the browser's thread first (what waits there is dropped), then
    // leaves the browsers open for the user.
    ~BrowserSwitch() override;
    BrowserSwitch(const BrowserSwitch&) = delete;
    BrowserSwitch& operator=(const BrowserSwitch&) = delete;

    // The thread every call into the browser runs on; Windows and ShellOpen
    // below are for calls posted there.
    BrowserThread& Thread() { return *thread_; }

    std::vector<std::shared_ptr<BrowserWindow>> Windows() override;
    std::string OpenPage(const std::string& url) override;
    std::shared_ptr<BrowserWindow> PageOf(const std::string& ticket) override;
    void ShellOpen(const std::string& target) override;

    std::vector<BrowserKind> Offered() override;
    BrowserKind Current() override { return selection_.kind; }
    bool FromEnvironment() override { return selection_.fromEnvironment; }
    std::string Choose(BrowserKind kind) override;

    const BrowserSelection& Selection() const { return selection_; }

private:
    // On the browser's thread (or before it runs): lets the browser in use
    // go and makes the one `selection` names.
    void Drive(const BrowserSelection& selection);

    ShellOpener& desktop_;
    Setup setup_;
    BrowserSelection selection_;  // the window's side
    // The browser's side, touched on its thread only.
    std::unique_ptr<ChromiumBrowser> chromium_;
    std::unique_ptr<FirefoxBrowser> firefox_;
    BrowserWindowList* windows_ = nullptr;  // the driven browser, or null
    ShellOpener* opener_ = nullptr;
    // Counts the browsers driven so far; marks the page tickets.
    std::uint64_t generation_ = 0;
    // Last, so it goes first: joined before the browsers it drives go.
    std::unique_ptr<BrowserThread> thread_;
};

}  // namespace fav
