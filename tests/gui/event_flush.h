#pragma once

// Checks that something did not happen without waiting for a while: a
// marker posted to the window's thread is delivered after every event queued
// before it, so once it has arrived whatever those events would have done
// has been done.

#include <QMetaObject>
#include <QObject>
#include <QTest>
#include <memory>

#include "gui_test_support.h"

namespace fav::testing {

// Delivers every event already queued for `context`'s thread.
inline bool FlushPostedEvents(QObject* context, int timeoutMs = 20000) {
    auto flushed = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        context, [flushed] { *flushed = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([flushed] { return *flushed; }, timeoutMs);
}

// The window's requests have ended, and nothing already queued starts
// another one: the window stays still until something new happens.
inline bool QuietAfterRequests(QObject* window) {
    for (int round = 0; round < 100; ++round) {
        if (!RequestsSettle(window) || !FlushPostedEvents(window))
            return false;
        const RequestTracker* tracker = RequestTracker::Of(window);
        if (tracker == nullptr || !tracker->Busy())
            return true;
    }
    return false;
}

}  // namespace fav::testing
