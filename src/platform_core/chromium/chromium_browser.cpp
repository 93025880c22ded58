#include "platform_core/chromium/chromium_browser.h"

#include <cstdio>
#include <exception>
#include <set>
#include <thread>
#include <utility>

#include "browser/site_address.h"
#include "platform_core/chromium/chromium_dom.h"

namespace fav {

ChromiumBrowser::ChromiumBrowser(ChromiumOptions options, ShellOpener& fallback)
    : connection_(std::make_shared<ChromiumConnection>(std::move(options))),
      fallback_(fallback),
      self_(std::make_shared<ChromiumBrowser*>(this)) {}

ChromiumBrowser::~ChromiumBrowser() {
    *self_ = nullptr;
    // Window objects still held elsewhere share the connection; ending the
    // browser now makes their calls fail instead of keeping Chromium alive.
    if (leaveOpen_)
        connection_->LeaveRunning();
    else
        connection_->Shutdown();
}

void ChromiumBrowser::StartInBackground(Dispatch dispatch, std::function<void(bool busy)> busy) {
    dispatch_ = std::move(dispatch);
    busy_ = std::move(busy);
}

std::vector<std::shared_ptr<BrowserWindow>> ChromiumBrowser::Windows() {
    if (!connection_->IsRunning())
        return {};
    const nlohmann::json answer = connection_->Call("Target.getTargets", nlohmann::json::object());
    std::vector<std::shared_ptr<BrowserWindow>> windows;
    std::set<std::string> live;
    for (const auto& target : answer.value("targetInfos", nlohmann::json::array())) {
        if (!target.is_object() || target.value("type", std::string()) != "page")
            continue;  // frames of other sites, workers, the browser's own UI
        std::string targetId = target.value("targetId", std::string());
        if (targetId.empty())
            continue;
        live.insert(targetId);
        windows.push_back(std::make_shared<ChromiumWindow>(connection_, std::move(targetId),
                                                           target.value("url", std::string()),
                                                           target.value("title", std::string())));
    }
    connection_->KeepSessionsOf(live);
    return windows;
}

void ChromiumBrowser::ShellOpen(const std::string& target) {
    // Only a web address reaches a browser's command line or the desktop:
    // a file, a script address or a malformed one is opened nowhere. The
    // windows that open sites tell the user before they get here.
    if (!IsWellFormedWebAddress(target)) {
        std::fprintf(stderr, "favorite: not a web address, not opened\n");
        return;
    }
    if (OpenInChromium(target))
        return;
    fallback_.ShellOpen(target);
}

bool ChromiumBrowser::OpenInRunningChromium(const std::string& url) {
    try {
        connection_->Call("Target.createTarget", {{"url", url}, {"newWindow", true}});
        return true;
    } catch (const std::exception&) {
        // The user may have closed Chromium's last window just now, which
        // ends Chromium; the caller starts a fresh one.
        return false;
    }
}

bool ChromiumBrowser::OpenInChromium(const std::string& url) {
    if (!connection_->HasBinary())
        return false;
    if (starting_) {
        // Opened in the browser being started, once it answers.
        waitingForStart_.push_back(url);
        return true;
    }
    if (connection_->IsRunning()) {
        if (OpenInRunningChromium(url))
            return true;
        if (connection_->IsRunning())
            return false;
    }
    // A starting browser opens its first window on the address itself.
    if (!dispatch_)
        return connection_->Launch(url);
    const std::optional<ChromiumLaunch> launch = connection_->PrepareLaunch(url);
    if (!launch)
        return false;
    BeginBackgroundStart(*launch, url);
    return true;
}

void ChromiumBrowser::BeginBackgroundStart(const ChromiumLaunch& launch, const std::string& url) {
    starting_ = true;
    SetBusy(true);
    std::thread([launch, url, timeout = connection_->Options().StartupTimeout, dispatch = dispatch_,
                 owner = self_] {
        // Held in a shared cell, so the task below stays copyable for any
        // dispatcher. A browser that never reaches its owner (the program
        // is ending and the task is dropped unrun, or its owner has gone)
        // is ended on a thread of its own: ending it may take seconds.
        auto browser = std::shared_ptr<std::unique_ptr<RunningBrowser>>(
            new std::unique_ptr<RunningBrowser>(StartBrowser(launch, timeout)),
            [](std::unique_ptr<RunningBrowser>* cell) {
                if (*cell)
                    std::thread([unclaimed = std::move(*cell)]() mutable {
                        unclaimed.reset();
                    }).detach();
                delete cell;
            });
        dispatch([browser, url, owner] {
            if (ChromiumBrowser* self = *owner)
                self->BackgroundStartDone(std::move(*browser), url);
        });
    }).detach();
}

void ChromiumBrowser::BackgroundStartDone(std::unique_ptr<RunningBrowser> browser,
                                          const std::string& url) {
    starting_ = false;
    std::vector<std::string> waiting = std::exchange(waitingForStart_, {});
    if (browser) {
        connection_->Adopt(std::move(browser));
    } else {
        waiting.insert(waiting.begin(), url);  // the first address went nowhere yet
    }
    for (const std::string& next : waiting) {
        if (!connection_->IsRunning() || !OpenInRunningChromium(next))
            fallback_.ShellOpen(next);
    }
    SetBusy(false);
}

void ChromiumBrowser::SetBusy(bool busy) {
    if (busy_)
        busy_(busy);
}

}  // namespace fav
