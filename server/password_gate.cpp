/*
 * Admits a hash check at once while fewer than policy_.running hold turns, and lets up to
 * policy_.waiting more wait up to maxWait. Every other caller gets an empty Turn straight away.
 */
#include "server/password_gate.h"

namespace fav::server {

PasswordGate::Turn PasswordGate::Enter() {
    std::unique_lock lock(mutex_);
    if (running_ < policy_.running) {
        ++running_;
        return Turn(this);
    }
    if (waiting_ >= policy_.waiting)
        return {};
    ++waiting_;
    const bool got =
        freed_.wait_for(lock, policy_.maxWait, [&] { return running_ < policy_.running; });
    --waiting_;
    if (!got)
        return {};
    ++running_;
    return Turn(this);
}

void PasswordGate::Release() {
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    freed_.notify_one();
}

}  // namespace fav::server
