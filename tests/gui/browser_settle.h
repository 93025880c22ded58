#pragma once

// Waits for the browser's thread: every call handed to it so far has run and
// its answer has reached the windows.

#include <QObject>
#include <QTest>

#include "browser/browser_thread.h"
#include "platform/window_browser_calls.h"

namespace fav::testing {

// Answers come back in the order their calls were handed in, so once this
// round trip's answer is in, every earlier one is too.
[[nodiscard]] inline bool SettleBrowser(BrowserThread& thread, int timeoutMs = 20000) {
    bool done = false;
    QObject receiver;
    WindowBrowserCalls(&thread, nullptr, &receiver)
        .Run([](BrowserWindowList&, ShellOpener&) {}, [&done] { done = true; });
    return QTest::qWaitFor([&done] { return done; }, timeoutMs);
}

}  // namespace fav::testing
