#include "platform/browser_switch.h"

#include <algorithm>
#include <utility>

#include "platform/firefox/firefox_browser.h"
#include "platform/firefox/firefox_profile.h"
#include "platform_core/chromium/chromium_browser.h"
#include "platform_core/chromium/profile_dir.h"

namespace fav {

BrowserSwitch::BrowserSwitch(ShellOpener& desktop, Setup setup)
    : desktop_(desktop), setup_(std::move(setup)) {
    // What earlier runs left of either browser goes at the start, whichever
    // browser this run uses: a profile holds pages and cookies.
    ProfileDir::RemoveLeftovers(ProfileDir::DefaultParent());
    FirefoxProfile::RemoveLeftovers(ProfileDir::DefaultParent());
    selection_ = SelectBrowser(LoadBrowserChoice(setup_.choiceFile),
                               setup_.configured.empty() ? nullptr : setup_.configured.c_str(),
                               setup_.pathVariable);
    thread_ = std::make_unique<BrowserThread>(*this, *this);
    // Nothing is queued yet, so the thread does not look at the browser
    // being made here; what the thread does later comes after it.
    Drive(selection_);
}

BrowserSwitch::~BrowserSwitch() {
    thread_->Stop();
}

std::vector<std::shared_ptr<BrowserWindow>> BrowserSwitch::Windows() {
    if (windows_ == nullptr)
        return {};  // the desktop's browser: its windows are out of our reach
    return windows_->Windows();
}

std::string BrowserSwitch::OpenPage(const std::string& url) {
    if (windows_ == nullptr) {
        desktop_.ShellOpen(url);
        return {};  // the desktop's browser: no page of it can be followed
    }
    const std::string ticket = windows_->OpenPage(url);
    if (ticket.empty())
        return {};
    // Marked with the browser it belongs to: each browser counts its own
    // tickets, and one the user has left since must find nothing here.
    return std::to_string(generation_) + ":" + ticket;
}

std::shared_ptr<BrowserWindow> BrowserSwitch::PageOf(const std::string& ticket) {
    const std::string mark = std::to_string(generation_) + ":";
    if (windows_ == nullptr || !ticket.starts_with(mark))
        return nullptr;
    return windows_->PageOf(ticket.substr(mark.size()));
}

void BrowserSwitch::ShellOpen(const std::string& target) {
    if (opener_ != nullptr)
        opener_->ShellOpen(target);
    else
        desktop_.ShellOpen(target);
}

std::vector<BrowserKind> BrowserSwitch::Offered() {
    std::vector<BrowserKind> kinds;
    for (const InstalledBrowser& browser : FindInstalledBrowsers(setup_.pathVariable))
        kinds.push_back(browser.kind);
    // A browser named by FAVORITE_BROWSER is offered even off the PATH.
    if (selection_.kind != BrowserKind::Desktop &&
        std::find(kinds.begin(), kinds.end(), selection_.kind) == kinds.end())
        kinds.push_back(selection_.kind);
    kinds.push_back(BrowserKind::Desktop);
    return kinds;
}

std::string BrowserSwitch::Choose(BrowserKind kind) {
    const std::string error = SaveBrowserChoice(setup_.choiceFile, kind);
    if (!selection_.fromEnvironment) {
        const BrowserSelection next = SelectBrowser(kind, nullptr, setup_.pathVariable);
        if (next != selection_) {
            selection_ = next;
            thread_->Post([this, next](BrowserWindowList&, ShellOpener&) { Drive(next); });
        }
    }
    return error;
}

void BrowserSwitch::Drive(const BrowserSelection& selection) {
    // A browser still starting never reports back once it is let go: its
    // busy state ends here.
    const bool wasStarting =
        (chromium_ && chromium_->IsStarting()) || (firefox_ && firefox_->IsStarting());
    // The one the user leaves keeps its windows open (see LeaveOpenAtEnd).
    chromium_.reset();
    firefox_.reset();
    windows_ = nullptr;
    opener_ = nullptr;
    ++generation_;
    if (wasStarting && setup_.busy)
        setup_.busy(false);

    switch (selection.kind) {
        case BrowserKind::Firefox: {
            FirefoxOptions options;
            options.BrowserPath = selection.binary;
            options.Headless = setup_.headless;
            options.ExtraPreferences = setup_.firefoxPreferences;
            firefox_ = std::make_unique<FirefoxBrowser>(std::move(options), desktop_);
            firefox_->LeaveOpenAtEnd();
            firefox_->StartInBackground(thread_->Poster(), setup_.busy);
            windows_ = firefox_.get();
            opener_ = firefox_.get();
            break;
        }
        case BrowserKind::Chromium:
        case BrowserKind::Chrome: {
            ChromiumOptions options;
            options.BrowserPath = selection.binary;
            options.Headless = setup_.headless;
            chromium_ = std::make_unique<ChromiumBrowser>(std::move(options), desktop_);
            chromium_->LeaveOpenAtEnd();
            chromium_->StartInBackground(thread_->Poster(), setup_.busy);
            windows_ = chromium_.get();
            opener_ = chromium_.get();
            break;
        }
        case BrowserKind::Desktop:
            break;
    }
}

}  // namespace fav
