#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace fav::server {

// How a login attempt that Begin() let through ended.
enum class LoginOutcome {
    Success,
    Failure,
    NotChecked,  // the password was never looked at: counts for nothing
};

// Slows down password guessing against one key (an id and an address):
// after `freeFailures`
// consecutive failed logins the id is locked for baseDelay, doubling with each
// further failure up to maxDelay. While locked, and while another login for the
// same id is being checked, an attempt is refused without looking at the
// password. A success clears the id's record. Kept in memory only.
class LoginThrottle final {
public:
    using Clock = std::chrono::steady_clock;

    struct Policy {
        int freeFailures = 5;
        std::chrono::milliseconds baseDelay{1000};
        std::chrono::milliseconds maxDelay{std::chrono::minutes(5)};
        // A record untouched this long is forgotten (its failures too).
        std::chrono::milliseconds forgetAfter{std::chrono::hours(1)};
        std::size_t maxEntries = 100000;
        // The clock of the record kept in memory; tests move it instead of
        // waiting. (The database's record reads the database's clock.)
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
    };

    explicit LoginThrottle(Policy policy) : policy_(policy) {}

    // True when an attempt may go on; it must then be ended with Finish().
    // Otherwise `retryAfter` tells how long the id stays locked.
    bool Begin(const std::string& id, Clock::time_point now, std::chrono::milliseconds& retryAfter);
    void Finish(const std::string& id, LoginOutcome outcome, Clock::time_point now);

private:
    struct Entry {
        int failures = 0;
        bool inFlight = false;
        Clock::time_point lastFailure{};
        Clock::time_point lockedUntil{};
    };
    void Prune(Clock::time_point now);

    Policy policy_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace fav::server
