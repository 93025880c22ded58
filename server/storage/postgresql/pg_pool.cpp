/*
 * Lends out at most size_ connections: Acquire reuses an idle one that is still alive or opens a
 * new one, and Return, run by each Lease's destructor, keeps only healthy ones outside a
 * transaction; open_ counts idle and leased ones.
 */
#include "server/storage/postgresql/pg_pool.h"

namespace fav::server {

PgPool::PgPool(std::string uri, std::size_t size)
    : uri_(std::move(uri)), size_(size < 1 ? 1 : size) {}

PgPool::Lease PgPool::Acquire() {
    std::unique_lock lock(mutex_);
    if (idle_.empty() && open_ >= size_) {
        ++waiting_;
        freed_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
        --waiting_;
    }
    while (!idle_.empty()) {
        std::unique_ptr<PgConnection> conn = std::move(idle_.back());
        idle_.pop_back();
        if (conn->StillAlive())
            return Lease(*this, std::move(conn));
        --open_;  // ended by the server while it waited here: a fresh one instead
    }
    // Reserved before unlocking, so other threads count this slot while the slow connect runs
    // unlocked.
    ++open_;
    lock.unlock();
    try {
        return Lease(*this, std::make_unique<PgConnection>(uri_));
    } catch (...) {
        // A failed connect gives its slot back and wakes one waiter to try.
        lock.lock();
        --open_;
        freed_.notify_one();
        throw;
    }
}

PgPool::Figures PgPool::Now() {
    const std::lock_guard lock(mutex_);
    return {size_, open_, idle_.size(), waiting_};
}

void PgPool::DropIdle() {
    std::lock_guard lock(mutex_);
    // Leased connections stay counted until Return.
    open_ -= idle_.size();
    idle_.clear();
    freed_.notify_all();
}

void PgPool::Return(std::unique_ptr<PgConnection> conn) {
    const bool reusable = conn && !conn->Broken() && conn->Idle();
    std::lock_guard lock(mutex_);
    if (reusable) {
        idle_.push_back(std::move(conn));
    } else {
        --open_;  // closed by the unique_ptr; the next Acquire opens a fresh one
    }
    freed_.notify_one();
}

}  // namespace fav::server
