/*
 * Keeps, per key, a count of consecutive failed logins, a lock deadline and an in-flight flag, all
 * under one mutex. Begin must come before Finish for the same key: Begin refuses while the key is
 * locked or in flight, and otherwise marks it in flight. Finish clears the flag and, on a failure,
 * sets the lock. Prune runs from Begin only when the map has reached maxEntries.
 */
#include "server/accounts/login_throttle.h"

#include <algorithm>

namespace fav::server {

bool LoginThrottle::Begin(const std::string& id, Clock::time_point now,
                          std::chrono::milliseconds& retryAfter) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= policy_.maxEntries)
        Prune(now);
    Entry& entry = entries_[id];
    // A record idle for longer than forgetAfter starts over, so its old failures and old lock no
    // longer count.
    if (entry.failures > 0 && now - entry.lastFailure > policy_.forgetAfter)
        entry = Entry{};
    if (entry.inFlight) {
        // Parallel guesses would all pass the check before any failure counts.
        retryAfter = std::chrono::milliseconds(1);
        return false;
    }
    if (now < entry.lockedUntil) {
        // Rounds up, so a lock with 0.4 ms left reports 1 ms, never 0.
        retryAfter = std::chrono::ceil<std::chrono::milliseconds>(entry.lockedUntil - now);
        return false;
    }
    entry.inFlight = true;
    return true;
}

void LoginThrottle::Finish(const std::string& id, LoginOutcome outcome, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    Entry& entry = it->second;
    entry.inFlight = false;
    if (outcome == LoginOutcome::NotChecked) {
        if (entry.failures == 0)
            entries_.erase(it);
        return;
    }
    if (outcome == LoginOutcome::Success) {
        entries_.erase(it);
        return;
    }
    ++entry.failures;
    entry.lastFailure = now;
    const int over = entry.failures - policy_.freeFailures;
    if (over >= 0) {
        auto delay = policy_.baseDelay;
        // With the defaults, the 5th failure gives over 0 and a 1 s lock, the 6th 2 s, the 7th 4
        // s. Doubling stops once the delay reaches maxDelay, and min caps it at 5 min.
        for (int i = 0; i < over && delay < policy_.maxDelay; ++i)
            delay *= 2;
        entry.lockedUntil = now + std::min(delay, policy_.maxDelay);
    }
}

void LoginThrottle::Prune(Clock::time_point now) {
    std::erase_if(entries_, [&](const auto& item) {
        const Entry& e = item.second;
        return !e.inFlight && now >= e.lockedUntil &&
               (e.failures < policy_.freeFailures || now - e.lastFailure > policy_.forgetAfter);
    });
    // Under a flood of ids that all stay locked, forget the lot rather than
    // grow without bound.
    if (entries_.size() >= policy_.maxEntries) {
        // In-flight entries survive, so their Finish still finds them.
        std::erase_if(entries_, [](const auto& item) { return !item.second.inFlight; });
    }
}

}  // namespace fav::server
