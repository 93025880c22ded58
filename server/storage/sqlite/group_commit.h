#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "server/storage/durability.h"

namespace fav::server {

// Makes commits durable together. A change commits without waiting for the
// disk, leaves the store's lock, and then waits here until one sync of the
// log covers its commit. While one sync runs, the changes that commit
// meanwhile queue up and the next sync covers them all: under concurrency
// one sync serves many changes, while a change alone still waits for exactly
// one sync. Nobody is told "stored" before the sync that covers the change
// has returned.
//
// A change may also leave the wait to whoever answers it (AfterDurable, which
// a DurableAnswer calls): the thread that served it is then free for the next
// request at once instead of sleeping through the sync, and the answers of a
// whole group are released together by the thread that ran their sync.
class GroupCommit final : public DurableLog {
public:
    // Makes everything written to the log so far durable; false when it
    // could not.
    using SyncFunction = LogSync;

    explicit GroupCommit(SyncFunction sync);
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    // Numbers a commit that has just been written. Called in commit order,
    // under the lock that orders the commits.
    std::uint64_t Committed();

    // Returns once commit `number` is durable: at once when a sync since its
    // commit covered it, else after the next sync. A sync that fails ends the
    // process: after a failed sync the system may have dropped the written
    // pages, so no later sync could prove anything durable, and only a
    // restart that reads the log back from the disk is sound.
    void WaitDurable(std::uint64_t number) override;

    // Runs `then` once commit `number` is durable: at once on this thread when
    // it is, else on the thread that runs the sync covering it (maybe this
    // one, before it returns). Whoever starts a sync keeps syncing until no
    // deferred commit is left, so none waits for a later change to come
    // along. `then` must not throw and must not wait for another commit.
    void AfterDurable(std::uint64_t number, std::function<void()> then) override;

    std::uint64_t CommitCount() const;
    std::uint64_t SyncCount() const;

private:
    struct Deferred {
        std::uint64_t number = 0;
        std::function<void()> then;
    };

    // Syncs, with `lock` held on entry and on return, until nothing deferred
    // is left; releases the deferred commits each sync covered.
    void SyncRounds(std::unique_lock<std::mutex>& lock);

    const SyncFunction sync_;
    mutable std::mutex mutex_;
    std::condition_variable synced_;
    std::uint64_t committed_ = 0;
    std::uint64_t durable_ = 0;
    std::uint64_t syncs_ = 0;
    bool syncing_ = false;
    std::vector<Deferred> deferred_;  // in commit order
};

// The sync of a SQLite database in WAL mode whose connection writes with
// synchronous=NORMAL: fdatasync of its "-wal" file, which then holds every
// committed frame (SQLite itself syncs the log before each checkpoint and a
// log's new header when it is reused). The file is opened at the first sync
// and kept; SQLite keeps it in place while any connection is open.
GroupCommit::SyncFunction SyncWalFile(const std::filesystem::path& database);

}  // namespace fav::server
