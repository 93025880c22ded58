#pragma once

#include <chrono>

namespace fav {

// The time source of the login watch, in whole seconds. Injected so the
// watch's expiry can be tested without waiting.
class WatchClock {
public:
    virtual ~WatchClock() = default;
    virtual std::chrono::seconds NowWholeSeconds() const = 0;
};

// A monotonic clock: setting the system time back cannot keep a watch alive.
class SteadyWatchClock final : public WatchClock {
public:
    std::chrono::seconds NowWholeSeconds() const override {
        return std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

}  // namespace fav
