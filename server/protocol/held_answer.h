#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace fav::server {

// A request the service answers later, without a thread waiting for it: a
// watch.vkp whose account has not changed yet. The service parks it with
// the account's revision; the front keeps its connection, and answers
// "OK,<revision>" once it is woken (from any thread) or its deadline passes.
class HeldAnswer final {
public:
    using Clock = std::chrono::steady_clock;

    // Woken by a revision above `since`; answers `revision` unless woken.
    HeldAnswer(std::int64_t since, std::int64_t revision, Clock::time_point deadline)
        : since_(since), revision_(revision), deadline_(deadline) {}
    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;

    // The front, once the connection is parked: `wake` runs once, on the
    // thread that wakes it, or here at once when that happened already. It
    // must be quick: it runs under this answer's lock.
    void OnWake(std::function<void()> wake);
    // A change of the account to `revision`; wakes it when that is above
    // what it waits past.
    void Wake(std::int64_t revision);
    // Wakes it with the revision it has: whoever waits should look again.
    void WakeNow();
    // The service, having read the account's revision after parking it
    // (so no change between the two goes unseen): answers that revision,
    // and wakes at the next one also when the client was ahead of it.
    void Settle(std::int64_t revision);
    // The front gives it up: once this returns, no wake runs any more.
    void Cancel();

    std::int64_t revision() const;
    bool woken() const;
    Clock::time_point deadline() const { return deadline_; }

private:
    void WakeLocked();

    mutable std::mutex mutex_;
    std::int64_t since_;
    std::int64_t revision_;
    const Clock::time_point deadline_;
    bool woken_ = false;
    bool cancelled_ = false;
    std::function<void()> wake_;
};

}  // namespace fav::server
