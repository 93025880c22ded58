#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "server/accounts/login_throttle.h"

namespace fav::server {

// Where the failed-login record lives: in this process for one server on
// SQLite, in the database when several servers share one, so a guesser
// cannot spread attempts over the processes. Failures count per id and
// source address (AddressKey), so a stranger's failures slow the stranger
// down and never lock the owner out of the owner's own address.
class LoginGate {
public:
    virtual ~LoginGate() = default;
    // True when an attempt may go on; it must then be ended with Finish().
    // Otherwise `retryAfter` tells how long the id stays locked for that
    // address.
    virtual bool Begin(const std::string& id, const std::string& address,
                       std::chrono::milliseconds& retryAfter) = 0;
    // Never throws: it runs while an answer is already decided.
    virtual void Finish(const std::string& id, const std::string& address,
                        LoginOutcome outcome) = 0;
};

class MemoryLoginGate final : public LoginGate {
public:
    explicit MemoryLoginGate(LoginThrottle::Policy policy)
        : now_(policy.now ? policy.now : [] { return LoginThrottle::Clock::now(); }),
          throttle_(std::move(policy)) {}
    bool Begin(const std::string& id, const std::string& address,
               std::chrono::milliseconds& retryAfter) override {
        return throttle_.Begin(Key(id, address), now_(), retryAfter);
    }
    void Finish(const std::string& id, const std::string& address, LoginOutcome outcome) override {
        throttle_.Finish(Key(id, address), outcome, now_());
    }

private:
    // An id holds no line feed, so the pair cannot be forged.
    static std::string Key(const std::string& id, const std::string& address) {
        return id + '\n' + address;
    }
    std::function<LoginThrottle::Clock::time_point()> now_;
    LoginThrottle throttle_;
};

}  // namespace fav::server
