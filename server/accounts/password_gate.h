#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace fav::server {

// Bounds the password hashing that runs at once. Each check costs a
// processor for a good part of a second by design; without a bound, a few
// dozen correct logins in a loop take every processor and every worker, and
// everybody else's reads and changes wait behind them. A few checks run; a
// few more wait briefly for their turn; the rest are turned away at once, so
// waiting logins never hold more than a few of the workers.
//
// The turns are shared between sources (client addresses): a source waits
// with one check at most, and a freed turn goes to the waiting source with
// the fewest checks running and the fewest turns since it began to come,
// the longest waiting first among those. Logins
// in a loop from one address so take turns with everybody else's instead of
// every turn: a real user from elsewhere waits for one check at most.
class PasswordGate final {
public:
    struct Policy {
        std::size_t running = 2;                  // checks at once
        std::size_t waiting = 4;                  // checks waiting for a turn
        std::chrono::milliseconds maxWait{2000};  // how long one waits
    };

    explicit PasswordGate(Policy policy) : policy_(policy) {}

    // A turn to hash, or none (the caller answers "busy"); RAII.
    class Turn final {
    public:
        Turn() = default;
        Turn(PasswordGate* gate, std::string source) : gate_(gate), source_(std::move(source)) {}
        ~Turn() {
            if (gate_ != nullptr)
                gate_->Release(source_);
        }
        Turn(Turn&& other) noexcept : gate_(other.gate_), source_(std::move(other.source_)) {
            other.gate_ = nullptr;
        }
        Turn& operator=(Turn&&) = delete;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        explicit operator bool() const { return gate_ != nullptr; }

    private:
        PasswordGate* gate_ = nullptr;
        std::string source_;
    };

    // `source` names where the request came from (its address key).
    Turn Enter(std::string_view source = {});

    // Checks running and waiting now, for the operator's metrics.
    std::pair<std::size_t, std::size_t> Now();

private:
    struct Waiter {
        std::string source;
        bool granted = false;
    };
    // A source that runs or waits; forgotten when it does neither.
    struct Source {
        std::size_t running = 0;
        std::size_t waiting = 0;
        std::uint64_t turns = 0;  // since it was last forgotten
    };

    void Release(const std::string& source);
    // Under mutex_: hands free turns to waiters, fairest first.
    void HandOut();
    void Forget(const std::string& source);

    Policy policy_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t running_ = 0;
    std::list<Waiter*> queue_;  // the longest waiting first
    std::unordered_map<std::string, Source> sources_;
};

}  // namespace fav::server
