#include "server/storage/sqlite/sqlite_readers.h"

namespace fav::server {

ReadConnections::ReadConnections(std::filesystem::path path, std::size_t keepIdle)
    : path_(std::move(path)), keepIdle_(keepIdle) {}

ReadConnections::Lease ReadConnections::Acquire() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<Db> db = std::move(idle_.back());
            idle_.pop_back();
            ++leased_;
            return Lease(*this, std::move(db));
        }
    }
    auto db = std::make_unique<Db>(path_);
    // A reader that could write would bypass the writer's one transaction
    // at a time and its group commit; a fault in a read path then changes
    // nothing.
    db->Exec("PRAGMA query_only = ON");
    {
        std::lock_guard lock(mutex_);
        ++leased_;
    }
    return Lease(*this, std::move(db));
}

ReadConnections::Figures ReadConnections::Now() {
    std::lock_guard lock(mutex_);
    return {leased_, idle_.size()};
}

void ReadConnections::Return(std::unique_ptr<Db> db) {
    if (!db)
        return;
    std::lock_guard lock(mutex_);
    --leased_;
    if (idle_.size() < keepIdle_)
        idle_.push_back(std::move(db));
}

}  // namespace fav::server
