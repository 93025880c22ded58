#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "server/storage/db_error.h"
#include "server/storage/postgresql/pg_connection.h"

namespace fav::server {

// At most `size` connections to one server, opened on first need and
// handed to one thread at a time. A connection that broke, or that is left
// inside a transaction, is dropped rather than reused; the next use opens a
// fresh one, so the pool recovers by itself after the server restarts.
class PgPool final {
public:
    PgPool(std::string uri, std::size_t size);
    PgPool(const PgPool&) = delete;
    PgPool& operator=(const PgPool&) = delete;

    class Lease final {
    public:
        Lease(PgPool& pool, std::unique_ptr<PgConnection> conn)
            : pool_(&pool), conn_(std::move(conn)) {}
        Lease(Lease&& other) noexcept
            : pool_(std::exchange(other.pool_, nullptr)), conn_(std::move(other.conn_)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (pool_ != nullptr)
                pool_->Return(std::move(conn_));
        }
        PgConnection& operator*() const { return *conn_; }
        PgConnection* operator->() const { return conn_.get(); }

    private:
        PgPool* pool_;
        std::unique_ptr<PgConnection> conn_;
    };

    // Waits while every connection is out; throws PgFailure when a new one
    // cannot be opened.
    Lease Acquire();

    // Runs `work(connection)`, again on a fresh connection when it failed
    // without any effect (a connection lost before its commit, a
    // serialisation failure, a deadlock). Any other failure, and one that
    // persists, becomes DbError.
    template <class Work>
    auto Run(Work&& work) -> std::invoke_result_t<Work&, PgConnection&> {
        for (int attempt = 1;; ++attempt) {
            try {
                Lease lease = Acquire();
                return work(*lease);
            } catch (const PgFailure& failure) {
                // A lost connection means the server went away (a failover,
                // a restart, sessions ended): the idle ones are as dead, so
                // the next attempt, and the next request, opens fresh ones
                // instead of failing on each of them in turn.
                if (failure.connectionLost())
                    DropIdle();
                if (!failure.Retryable() || attempt >= kAttempts)
                    throw DbError(failure.what());
            }
        }
    }

    const std::string& uri() const { return uri_; }

    // What the pool holds now, for the operator's metrics.
    struct Figures {
        std::size_t size = 0;  // connections at most
        std::size_t open = 0;  // idle and leased
        std::size_t idle = 0;
        std::size_t waiting = 0;  // threads waiting for a connection
    };
    Figures Now();

private:
    static constexpr int kAttempts = 3;
    void Return(std::unique_ptr<PgConnection> conn);
    void DropIdle();

    std::string uri_;
    std::size_t size_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    std::size_t open_ = 0;  // idle and leased
    std::size_t waiting_ = 0;
};

}  // namespace fav::server
