/*
 * Each Wait claims its key in the shared set when built; only a Wait that claimed the key removes
 * it when destroyed.
 */
#include "server/accounts/login_waits.h"

#include <utility>

namespace fav::server {

LoginWaits::Wait::Wait(LoginWaits& waits, std::string key) : waits_(waits), key_(std::move(key)) {
    std::lock_guard lock(waits_.mutex_);
    taken_ = waits_.waiting_.insert(key_).second;
}

LoginWaits::Wait::~Wait() {
    if (!taken_)
        return;
    std::lock_guard lock(waits_.mutex_);
    waits_.waiting_.erase(key_);
}

}  // namespace fav::server
