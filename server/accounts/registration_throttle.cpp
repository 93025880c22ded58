/*
 * Keeps a token bucket per address behind one mutex. Each entry holds a fractional allowance that
 * refills at one token per interval, up to burst. Allow refills the entry, then either spends one
 * token or reports the wait until the next whole token. An address seen for the first time starts
 * full. When the map reaches maxEntries, full entries are dropped first, and the whole map is
 * cleared if it is still at the limit.
 */
#include "server/accounts/registration_throttle.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace fav::server {

bool RegistrationThrottle::Allow(std::string_view address, Clock::time_point now,
                                 std::chrono::milliseconds& retryAfter) {
    // Floors of 1 keep a zero or negative policy from dividing by zero or from allowing nothing at
    // all.
    const double burst = std::max(1, policy_.burst);
    const double interval =
        std::max<double>(1, static_cast<double>(policy_.interval.count()));  // milliseconds
    const auto refill = [&](Entry& entry) {
        const double elapsed =
            std::chrono::duration<double, std::milli>(now - entry.updated).count();
        // A negative elapsed time adds nothing. With an interval of 6000 ms, 3000 ms elapsed adds
        // 0.5 token, capped at burst.
        entry.tokens = std::min(burst, entry.tokens + std::max(0.0, elapsed) / interval);
        entry.updated = now;
    };

    std::lock_guard lock(mutex_);
    const std::string key(address);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= policy_.maxEntries) {
            // Forget the addresses whose allowance is whole again; under a
            // flood from that many addresses, forget them all rather than grow.
            for (auto old = entries_.begin(); old != entries_.end();) {
                refill(old->second);
                // A full entry is the same as one never seen, so erasing it loses nothing; an
                // entry still owing tokens is kept.
                old = old->second.tokens >= burst ? entries_.erase(old) : std::next(old);
            }
            if (entries_.size() >= policy_.maxEntries)
                entries_.clear();
        }
        it = entries_.emplace(key, Entry{burst, now}).first;
    }
    Entry& entry = it->second;
    refill(entry);
    if (entry.tokens >= 1) {
        entry.tokens -= 1;
        return true;
    }
    // This is the time until tokens reach 1. With 0.25 left and an interval of 6000 ms, ceil(0.75
    // × 6000) gives 4500 ms.
    retryAfter =
        std::chrono::milliseconds(static_cast<long long>(std::ceil((1 - entry.tokens) * interval)));
    return false;
}

}  // namespace fav::server
