#pragma once

#include <functional>
#include <memory>

#include "browser/browser_objects.h"
#include "service/shell_open.h"
#include "system/task_thread.h"

namespace fav {

// The one thread that speaks to the driven browser: it owns the browser's
// connection, and every call into it (a look at its windows, a fill pass, an
// opening) runs here, so a browser that hangs holds up this thread and never
// the window's. Calls run one at a time in the order they came. At the end
// the calls still waiting are dropped, and only the one running is waited
// for: at most one command's time limit.
class BrowserThread final {
public:
    using Call = std::function<void(BrowserWindowList& windows, ShellOpener& opener)>;

    // From now on `windows` and `opener` are used on the thread only; they
    // must outlive this object, which joins the thread as it goes.
    BrowserThread(BrowserWindowList& windows, ShellOpener& opener);
    ~BrowserThread();
    BrowserThread(const BrowserThread&) = delete;
    BrowserThread& operator=(const BrowserThread&) = delete;

    // Queues a call; false, and the call dropped, once the end has begun.
    bool Post(Call call);

    // Queues plain tasks on the thread from any thread, also one that may
    // outlive this object (a browser start finishing): once the end has
    // begun, or this object has gone, a task is refused and dropped where it
    // was handed in.
    std::function<bool(std::function<void()> task)> Poster() const;

    // The end without waiting: what waits is dropped, nothing new is taken.
    void RequestStop();
    // RequestStop, then waits for the call running and joins the thread.
    void Stop();

    bool OnThisThread() const { return tasks_->OnThisThread(); }

private:
    BrowserWindowList& windows_;
    ShellOpener& opener_;
    std::shared_ptr<TaskThread> tasks_;
};

}  // namespace fav
