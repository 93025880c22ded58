#pragma once

#include <chrono>
#include <string>

#include "server/login_throttle.h"

namespace fav::server {

// Where the failed-login record lives: in this process for one server on
// SQLite, in the database when several servers share one, so a guesser
// cannot spread attempts over the processes.
class LoginGate {
public:
    virtual ~LoginGate() = default;
    // True when an attempt may go on; it must then be ended with Finish().
    // Otherwise `retryAfter` tells how long the id stays locked.
    virtual bool Begin(const std::string& id, std::chrono::milliseconds& retryAfter) = 0;
    // Never throws: it runs while an answer is already decided.
    virtual void Finish(const std::string& id, bool success) = 0;
};

class MemoryLoginGate final : public LoginGate {
public:
    explicit MemoryLoginGate(LoginThrottle::Policy policy) : throttle_(policy) {}
    bool Begin(const std::string& id, std::chrono::milliseconds& retryAfter) override {
        return throttle_.Begin(id, LoginThrottle::Clock::now(), retryAfter);
    }
    void Finish(const std::string& id, bool success) override {
        throttle_.Finish(id, success, LoginThrottle::Clock::now());
    }

private:
    LoginThrottle throttle_;
};

}  // namespace fav::server
