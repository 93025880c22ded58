#include "platform/firefox/firefox_browser.h"

#include <exception>
#include <thread>
#include <utility>

#include "browser/site_address.h"
#include "platform_core/chromium/chromium_dom.h"
#include "service/code_page.h"

namespace fav {

FirefoxWindow::FirefoxWindow(std::shared_ptr<FirefoxConnection> connection, std::string contextId,
                             std::string url)
    : connection_(std::move(connection)), contextId_(std::move(contextId)), url_(std::move(url)) {}

std::string FirefoxWindow::Title() {
    try {
        const nlohmann::json title = Evaluate("document.title");
        return title.is_string() ? title.get<std::string>() : std::string();
    } catch (const BrowserError&) {
        return "";  // a page between two documents has no title yet
    }
}

std::shared_ptr<HtmlDocument> FirefoxWindow::Document() {
    // The page scripts reach same-origin frames from the top document only;
    // Firefox refuses them a frame of another origin.
    return std::make_shared<ChromiumDocument>(connection_, contextId_, std::vector<std::size_t>{},
                                              std::nullopt);
}

void FirefoxWindow::BringToFront() {
    connection_->Call("browsingContext.activate", {{"context", contextId_}});
}

nlohmann::json FirefoxWindow::Evaluate(const std::string& expression) {
    return connection_->Evaluate(contextId_, expression);
}

FirefoxBrowser::FirefoxBrowser(FirefoxOptions options, ShellOpener& fallback)
    : connection_(std::make_shared<FirefoxConnection>(std::move(options))),
      fallback_(fallback),
      self_(std::make_shared<FirefoxBrowser*>(this)) {}

FirefoxBrowser::~FirefoxBrowser() {
    *self_ = nullptr;
    if (leaveOpen_)
        connection_->LeaveRunning();
    else
        connection_->Shutdown();
}

void FirefoxBrowser::StartInBackground(Dispatch dispatch, std::function<void(bool busy)> busy) {
    dispatch_ = std::move(dispatch);
    busy_ = std::move(busy);
}

std::vector<std::shared_ptr<BrowserWindow>> FirefoxBrowser::Windows() {
    if (!connection_->IsRunning())
        return {};
    // Top-level contexts only: frames are reached through their page, so a
    // frame of another site is never one of ours to fill.
    const nlohmann::json tree = connection_->Call("browsingContext.getTree", {{"maxDepth", 0}});
    std::vector<std::shared_ptr<BrowserWindow>> windows;
    for (const auto& context : tree.value("contexts", nlohmann::json::array())) {
        if (!context.is_object())
            continue;
        std::string id = context.value("context", std::string());
        if (id.empty())
            continue;
        windows.push_back(std::make_shared<FirefoxWindow>(connection_, std::move(id),
                                                          context.value("url", std::string())));
    }
    return windows;
}

void FirefoxBrowser::ShellOpen(const std::string& target) {
    if (IsWebAddress(AsciiLower(target)) && OpenInFirefox(target))
        return;
    fallback_.ShellOpen(target);
}

bool FirefoxBrowser::OpenInRunningFirefox(const std::string& url) {
    try {
        const nlohmann::json created =
            connection_->Call("browsingContext.create", {{"type", "window"}});
        const std::string context = created.value("context", std::string());
        if (context.empty())
            return false;
        connection_->Call("browsingContext.navigate",
                          {{"context", context}, {"url", url}, {"wait", "none"}});
        return true;
    } catch (const std::exception&) {
        // The user may have closed Firefox's last window just now, which
        // ends Firefox; the caller starts a fresh one.
        return false;
    }
}

bool FirefoxBrowser::OpenInFirefox(const std::string& url) {
    if (!connection_->HasBinary())
        return false;
    if (starting_) {
        // Opened in the browser being started, once it answers.
        waitingForStart_.push_back(url);
        return true;
    }
    if (connection_->IsRunning()) {
        if (OpenInRunningFirefox(url))
            return true;
        if (connection_->IsRunning())
            return false;
    }
    // A starting browser opens its first window on the address itself.
    if (!dispatch_)
        return connection_->Launch(url);
    const std::optional<FirefoxLaunch> launch = connection_->PrepareLaunch(url);
    if (!launch)
        return false;
    BeginBackgroundStart(*launch, url);
    return true;
}

void FirefoxBrowser::BeginBackgroundStart(const FirefoxLaunch& launch, const std::string& url) {
    starting_ = true;
    SetBusy(true);
    std::thread([launch, url, timeout = connection_->Options().StartupTimeout, dispatch = dispatch_,
                 owner = self_] {
        // Held in a shared cell, so the task below stays copyable for any
        // dispatcher. A browser that never reaches its owner (the program
        // is ending and the task is dropped unrun, or its owner has gone)
        // is ended on a thread of its own: ending it may take seconds.
        auto browser = std::shared_ptr<std::unique_ptr<RunningFirefox>>(
            new std::unique_ptr<RunningFirefox>(StartFirefox(launch, timeout)),
            [](std::unique_ptr<RunningFirefox>* cell) {
                if (*cell)
                    std::thread([unclaimed = std::move(*cell)]() mutable {
                        unclaimed.reset();
                    }).detach();
                delete cell;
            });
        dispatch([browser, url, owner] {
            if (FirefoxBrowser* self = *owner)
                self->BackgroundStartDone(std::move(*browser), url);
        });
    }).detach();
}

void FirefoxBrowser::BackgroundStartDone(std::unique_ptr<RunningFirefox> browser,
                                         const std::string& url) {
    starting_ = false;
    std::vector<std::string> waiting = std::exchange(waitingForStart_, {});
    if (browser) {
        connection_->Adopt(std::move(browser));
    } else {
        waiting.insert(waiting.begin(), url);  // the first address went nowhere yet
    }
    for (const std::string& next : waiting) {
        if (!connection_->IsRunning() || !OpenInRunningFirefox(next))
            fallback_.ShellOpen(next);
    }
    SetBusy(false);
}

void FirefoxBrowser::SetBusy(bool busy) {
    if (busy_)
        busy_(busy);
}

}  // namespace fav
