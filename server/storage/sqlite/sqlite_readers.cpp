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
            return Lease(*this, std::move(db));
        }
    }
    return Lease(*this, std::make_unique<Db>(path_));
}

void ReadConnections::Return(std::unique_ptr<Db> db) {
    if (!db)
        return;
    std::lock_guard lock(mutex_);
    if (idle_.size() < keepIdle_)
        idle_.push_back(std::move(db));
}

}  // namespace fav::server
