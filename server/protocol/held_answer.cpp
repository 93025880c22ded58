/*
 * Holds one watch answer until it is woken or cancelled. Wake and WakeNow set woken_, and the wake
 * callback runs once, on whichever thread wakes it. Once Cancel returns, no wake runs any more.
 * Settle fixes the answer's revision unless a change got there first.
 */
#include "server/protocol/held_answer.h"

#include <algorithm>
#include <utility>

namespace fav::server {

void HeldAnswer::OnWake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (cancelled_)
        return;
    wake_ = std::move(wake);
    if (woken_)
        WakeLocked();
}

void HeldAnswer::Wake(std::int64_t revision) {
    std::lock_guard lock(mutex_);
    // A revision at or below since_ is ignored, and revision_ only ever grows.
    if (cancelled_ || revision <= since_)
        return;
    revision_ = std::max(revision_, revision);
    WakeLocked();
}

void HeldAnswer::WakeNow() {
    std::lock_guard lock(mutex_);
    if (!cancelled_)
        WakeLocked();
}

void HeldAnswer::Settle(std::int64_t revision) {
    std::lock_guard lock(mutex_);
    if (woken_)
        return;  // a change came first: its revision is the answer
    revision_ = revision;
    // Example: since 10 and revision 7 gives since 7, so a change to 8 wakes it.
    since_ = std::min(since_, revision);
}

void HeldAnswer::WakeLocked() {
    woken_ = true;
    if (wake_) {
        // The callback is cleared before it runs, so it can run only once.
        auto wake = std::exchange(wake_, nullptr);
        wake();
    }
}

void HeldAnswer::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    wake_ = nullptr;
}

std::int64_t HeldAnswer::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

bool HeldAnswer::woken() const {
    std::lock_guard lock(mutex_);
    return woken_;
}

}  // namespace fav::server
