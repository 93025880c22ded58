#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace fav::server {

// Limits how often one address registers new ids, each of which costs a slow
// password hash: `burst` at once, then one every `interval`. Kept in memory
// only.
class RegistrationThrottle final {
public:
    using Clock = std::chrono::steady_clock;

    struct Policy {
        int burst = 10;
        std::chrono::milliseconds interval{std::chrono::seconds(6)};
        std::size_t maxEntries = 100000;
    };

    explicit RegistrationThrottle(Policy policy) : policy_(policy) {}

    // True when the address may register now, and counts the registration;
    // otherwise `retryAfter` tells when it may.
    bool Allow(std::string_view address, Clock::time_point now,
               std::chrono::milliseconds& retryAfter);

private:
    struct Entry {
        double tokens = 0;
        Clock::time_point updated{};
    };

    Policy policy_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace fav::server
