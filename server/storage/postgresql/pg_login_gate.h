#pragma once

#include <atomic>
#include <memory>

#include "server/accounts/login_gate.h"
#include "server/storage/postgresql/pg_pool.h"

namespace fav::server {

// The failed-login record of LoginThrottle kept in the database, so every
// server process on it counts the same failures and honours the same lock.
// Times are the database's clock, the one clock all processes share.
class PgLoginGate final : public LoginGate {
public:
    PgLoginGate(std::shared_ptr<PgPool> pool, LoginThrottle::Policy policy)
        : pool_(std::move(pool)), policy_(policy) {}

    bool Begin(const std::string& id, const std::string& address,
               std::chrono::milliseconds& retryAfter) override;
    void Finish(const std::string& id, const std::string& address, LoginOutcome outcome) override;

private:
    std::shared_ptr<PgPool> pool_;
    LoginThrottle::Policy policy_;
    std::atomic<unsigned> begun_{0};
};

}  // namespace fav::server
