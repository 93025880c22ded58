#pragma once

// Runs the window's events until a condition holds, with a limit, for the
// benchmarks that drive a window: a step that never ends must end the run
// with a failure, not hang it.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

namespace fav::bench {

// Waits for events without a time limit of their own, so the window thread
// sleeps instead of taking a core from the work it measures; a timer wakes
// it when `limit` passes. False when `done` did not hold by then.
template <typename Done>
bool RunEventsUntil(Done done, std::chrono::milliseconds limit) {
    bool overdue = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&overdue] { overdue = true; });
    timer.start(limit);
    while (!done()) {
        if (overdue)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace fav::bench
