#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "server/storage/sqlite/sqlite_db.h"

namespace fav::server {

// Connections for reads beside the one that writes. In WAL mode each reads
// its own snapshot and none waits for another or for the writer, so the
// lists and look-ups of different users run side by side. A connection is
// lent to one thread at a time and opened when none is free; at most
// `keepIdle` are kept between uses.
class ReadConnections final {
public:
    ReadConnections(std::filesystem::path path, std::size_t keepIdle);
    ReadConnections(const ReadConnections&) = delete;
    ReadConnections& operator=(const ReadConnections&) = delete;

    class Lease final {
    public:
        Lease(ReadConnections& owner, std::unique_ptr<Db> db) : owner_(owner), db_(std::move(db)) {}
        ~Lease() { owner_.Return(std::move(db_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Db& operator*() const { return *db_; }
        Db* operator->() const { return db_.get(); }

    private:
        ReadConnections& owner_;
        std::unique_ptr<Db> db_;
    };

    // Throws DbError when no connection can be opened.
    Lease Acquire();

    struct Figures {
        std::size_t leased = 0;
        std::size_t idle = 0;
    };
    Figures Now();

private:
    void Return(std::unique_ptr<Db> db);

    const std::filesystem::path path_;
    const std::size_t keepIdle_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Db>> idle_;
    std::size_t leased_ = 0;
};

}  // namespace fav::server
