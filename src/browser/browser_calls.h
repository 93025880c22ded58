#pragma once

#include <functional>

#include "browser/browser_thread.h"

namespace fav {

// How a window reaches the browser without waiting for it: `call` runs on
// the browser's thread, and `then` afterwards on the window's own thread,
// or never once that window has gone. What `call` finds it leaves in a
// place both share; it touches nothing of the window's.
class BrowserCalls {
public:
    virtual ~BrowserCalls() = default;
    virtual void Run(BrowserThread::Call call, std::function<void()> then) = 0;
};

}  // namespace fav
