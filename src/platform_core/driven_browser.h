#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "browser/browser_objects.h"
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

    // Opens `url` in a new window of the running browser; false when the
    // browser fails (the user may just have closed its last window).
    virtual bool OpenInRunningBrowser(const std::string& url) = 0;

    // Opens `url` in the driven browser, starting it when needed; false when
    // it has to go to the fallback instead.
    bool OpenInBrowser(const std::string& url) {
        if (!connection_->HasBinary())
            return false;
        if (starting_) {
            // Opened in the browser being started, once it answers.
            waitingForStart_.push_back(url);
            return true;
        }
        if (connection_->IsRunning()) {
            if (OpenInRunningBrowser(url))
                return true;
            if (connection_->IsRunning())
                return false;
        }
        // A starting browser opens its first window on the address itself.
        if (!dispatch_)
            return connection_->Launch(url);
        const std::optional<Launch> launch = connection_->PrepareLaunch(url);
        if (!launch)
            return false;
        BeginBackgroundStart(*launch, url);
        return true;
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
        std::vector<std::string> waiting = std::exchange(waitingForStart_, {});
        if (browser) {
            connection_->Adopt(std::move(browser));
        } else {
            waiting.insert(waiting.begin(), url);  // the first address went nowhere yet
        }
        for (const std::string& next : waiting) {
            if (!connection_->IsRunning() || !OpenInRunningBrowser(next))
                fallback_.ShellOpen(next);
        }
        SetBusy(false);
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
    std::vector<std::string> waitingForStart_;
    // Cleared when this object goes, so a start finishing later finds no owner.
    std::shared_ptr<DrivenBrowser*> self_;
};

}  // namespace fav
