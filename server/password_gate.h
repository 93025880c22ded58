#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace fav::server {

// Bounds the password hashing that runs at once. Each check costs a
// processor for a good part of a second by design; without a bound, a few
// dozen correct logins in a loop take every processor and every worker, and
// everybody else's reads and changes wait behind them. A few checks run; a
// few more wait briefly for their turn; the rest are turned away at once, so
// waiting logins never hold more than a few of the workers.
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
        explicit Turn(PasswordGate* gate) : gate_(gate) {}
        ~Turn() {
            if (gate_ != nullptr)
                gate_->Release();
        }
        Turn(Turn&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
        Turn& operator=(Turn&&) = delete;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        explicit operator bool() const { return gate_ != nullptr; }

    private:
        PasswordGate* gate_ = nullptr;
    };

    Turn Enter();

private:
    void Release();

    Policy policy_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t running_ = 0;
    std::size_t waiting_ = 0;
};

}  // namespace fav::server
