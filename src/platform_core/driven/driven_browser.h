#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "browser/browser_objects.h"
#include "browser/site_address.h"
#include "service/shell_open.h"

namespace fav {

// What every browser the client drives does alike, whatever it is spoken to
// over: started on the first opening, on a thread of its own when asked to,
// with the addresses asked for meanwhile opened once it answers; ended with
// its owner, or left open for the user. `Connection` is the browser's one
// connection (Chromium's DevTools pipe, Firefox's BiDi socket); `start`
// starts a browser from what the connection prepared, on any thread.
template <typename Connection, typename Running, typename Launch>
class DrivenBrowser : public BrowserWindowList, public ShellOpener {
public:
    // Runs a task later on the thread that owns the browser (the browser's
    // own thread in the client).
    using Dispatch = std::function<void(std::function<void()> task)>;
    using Start = std::unique_ptr<Running> (*)(const Launch& launch,
                                               std::chrono::milliseconds timeout);

    DrivenBrowser(const DrivenBrowser&) = delete;
    DrivenBrowser& operator=(const DrivenBrowser&) = delete;

    // From now on a browser is started on a thread of its own: ShellOpen
    // returns at once, `busy(true)` tells that a start is under way, and
    // when it is done `dispatch` brings the result back to this thread,
    // which opens the address (and any asked for meanwhile) and calls
    // `busy(false)`. Without this, ShellOpen waits for the start.
    void StartInBackground(Dispatch dispatch, std::function<void(bool busy)> busy) {
        dispatch_ = std::move(dispatch);
        busy_ = std::move(busy);
    }

    // At the end the browser keeps running with the user's pages, and its
    // profile is removed once it has closed.
    void LeaveOpenAtEnd() { leaveOpen_ = true; }

    bool IsRunning() { return connection_->IsRunning(); }
    bool IsStarting() const { return starting_; }
    // The browser's one connection, for commands no window stands for.
    Connection& BrowserConnection() { return *connection_; }

    // Opens `url` in a new page of the driven browser, starting it when
    // needed; the ticket of that page, or "" when the address went to the
    // fallback (or, not being a web address, nowhere).
    std::string OpenPage(const std::string& url) override {
        if (!IsWellFormedWebAddress(url))
            return {};
        if (std::optional<std::string> ticket = OpenInBrowser(url))
            return *ticket;
        fallback_.ShellOpen(url);
        return {};
    }

    std::shared_ptr<BrowserWindow> PageOf(const std::string& ticket) override {
        if (!ticket.empty() && ticket == launchTicket_)
            ClaimLaunchPage();
        const auto found = std::find_if(tickets_.begin(), tickets_.end(),
                                        [&](const auto& entry) { return entry.first == ticket; });
        if (found == tickets_.end() || found->second.empty())
            return nullptr;
        for (const auto& window : Windows())
            if (window->PageId() == found->second)
                return window;
        return nullptr;
    }

protected:
    DrivenBrowser(std::shared_ptr<Connection> connection, ShellOpener& fallback, Start start)
        : connection_(std::move(connection)),
          fallback_(fallback),
          start_(start),
          self_(std::make_shared<DrivenBrowser*>(this)) {}

    // Ends the browser, or leaves it open for the user when told to.
    // Window objects still held elsewhere share the connection; ending the
    // browser now makes their calls fail instead of keeping it alive.
    ~DrivenBrowser() override {
        *self_ = nullptr;
        if (leaveOpen_)
            connection_->LeaveRunning();
        else
            connection_->Shutdown();
    }

    // Opens `url` in a new page of the running browser and gives back the
    // page's id (BrowserWindow::PageId); nothing when the browser fails (the
    // user may just have closed its last window).
    virtual std::optional<std::string> OpenInRunningBrowser(const std::string& url) = 0;

    // Opens `url` in the driven browser, starting it when needed, and gives
    // back the ticket of its page; nothing when it has to go to the fallback
    // instead.
    std::optional<std::string> OpenInBrowser(const std::string& url) {
        if (!connection_->HasBinary())
            return std::nullopt;
        if (starting_) {
            // Opened in the browser being started, once it answers.
            std::string ticket = NewTicket({});
            waitingForStart_.push_back({url, ticket});
            return ticket;
        }
        if (connection_->IsRunning()) {
            if (std::optional<std::string> page = OpenInRunningBrowser(url))
                return NewTicket(std::move(*page));
            if (connection_->IsRunning())
                return std::nullopt;
        }
        // A starting browser opens its first page on the address itself;
        // that page is known once the browser answers (ClaimLaunchPage).
        if (!dispatch_) {
            if (!connection_->Launch(url))
                return std::nullopt;
            std::string ticket = NewTicket({});
            launchTicket_ = ticket;
            ClaimLaunchPage();
            return ticket;
        }
        const std::optional<Launch> launch = connection_->PrepareLaunch(url);
        if (!launch)
            return std::nullopt;
        std::string ticket = NewTicket({});
        launchTicket_ = ticket;
        BeginBackgroundStart(*launch, url);
        return ticket;
    }

    std::shared_ptr<Connection> connection_;
    ShellOpener& fallback_;

private:
    void BeginBackgroundStart(const Launch& launch, const std::string& url) {
        starting_ = true;
        SetBusy(true);
        std::thread([launch, url, start = start_, timeout = connection_->Options().StartupTimeout,
                     dispatch = dispatch_, owner = self_] {
            // Held in a shared cell, so the task below stays copyable for
            // any dispatcher. A browser that never reaches its owner (the
            // program is ending and the task is dropped unrun, or its owner
            // has gone) is ended on a thread of its own: ending it may take
            // seconds.
            auto browser = std::shared_ptr<std::unique_ptr<Running>>(
                new std::unique_ptr<Running>(start(launch, timeout)),
                [](std::unique_ptr<Running>* cell) {
                    if (*cell)
                        std::thread([unclaimed = std::move(*cell)]() mutable {
                            unclaimed.reset();
                        }).detach();
                    delete cell;
                });
            dispatch([browser, url, owner] {
                if (DrivenBrowser* self = *owner)
                    self->BackgroundStartDone(std::move(*browser), url);
            });
        }).detach();
    }

    void BackgroundStartDone(std::unique_ptr<Running> browser, const std::string& url) {
        starting_ = false;
        std::vector<Waiting> waiting = std::exchange(waitingForStart_, {});
        if (browser) {
            connection_->Adopt(std::move(browser));
            ClaimLaunchPage();
        } else {
            // The first address went nowhere yet; its page will never show.
            waiting.insert(waiting.begin(), {url, std::exchange(launchTicket_, {})});
        }
        for (const Waiting& next : waiting) {
            std::optional<std::string> page;
            if (connection_->IsRunning())
                page = OpenInRunningBrowser(next.url);
            if (page)
                SetTicket(next.ticket, std::move(*page));
            else
                fallback_.ShellOpen(next.url);
        }
        SetBusy(false);
    }

    // A ticket for a page; `page` is "" until the page is known.
    std::string NewTicket(std::string page) {
        std::string ticket = "opened-" + std::to_string(++ticketCount_);
        // Only the last few openings are ever watched.
        constexpr std::size_t kKept = 32;
        if (tickets_.size() >= kKept)
            tickets_.erase(tickets_.begin());
        tickets_.push_back({ticket, std::move(page)});
        return ticket;
    }

    void SetTicket(const std::string& ticket, std::string page) {
        for (auto& entry : tickets_)
            if (entry.first == ticket)
                entry.second = std::move(page);
    }

    // The page a fresh browser opened on its command line is its only page
    // as it comes up; once there are others it can no longer be told apart,
    // and its ticket is given up.
    void ClaimLaunchPage() {
        if (launchTicket_.empty() || !connection_->IsRunning())
            return;
        std::vector<std::shared_ptr<BrowserWindow>> pages;
        try {
            pages = Windows();
        } catch (const std::exception&) {
            return;  // asked again at the next look
        }
        if (pages.empty())
            return;  // not up yet: asked again at the next look
        if (pages.size() == 1)
            SetTicket(launchTicket_, pages.front()->PageId());
        launchTicket_.clear();
    }

    void SetBusy(bool busy) {
        if (busy_)
            busy_(busy);
    }

    Start start_;
    Dispatch dispatch_;
    std::function<void(bool)> busy_;
    bool starting_ = false;
    bool leaveOpen_ = false;
    struct Waiting {
        std::string url;
        std::string ticket;
    };
    std::vector<Waiting> waitingForStart_;
    // Ticket -> page id ("" while not known), the latest last.
    std::vector<std::pair<std::string, std::string>> tickets_;
    std::uint64_t ticketCount_ = 0;
    // The ticket of the page a starting browser opens on its command line.
    std::string launchTicket_;
    // Cleared when this object goes, so a start finishing later finds no owner.
    std::shared_ptr<DrivenBrowser*> self_;
};

}  // namespace fav
