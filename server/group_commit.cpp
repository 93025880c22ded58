/*
 * Lets many writers share one disk sync. Each commit takes a rising number from Committed(), and
 * WaitDurable blocks until a sync that started after that number was handed out has finished. Only
 * one waiter at a time runs the sync, with the lock released, and it records the highest number
 * handed out when it began. The other waiters wait on synced_ and check again, so one fdatasync
 * can cover many commits. SyncWalFile supplies the sync for the database's -wal file.
 */
#include "server/group_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace fav::server {

GroupCommit::GroupCommit(SyncFunction sync) : sync_(std::move(sync)) {}

std::uint64_t GroupCommit::Committed() {
    std::lock_guard lock(mutex_);
    return ++committed_;
}

void GroupCommit::WaitDurable(std::uint64_t number) {
    std::unique_lock lock(mutex_);
    // This is a loop because a sync that finished during the wait may cover only lower numbers: a
    // sync that began when committed_ was 5 leaves a waiter for 7 to start another.
    while (durable_ < number) {
        if (syncing_) {
            synced_.wait(lock);
            continue;
        }
        // Every commit numbered so far has been written before it was
        // numbered, so this sync covers all of them.
        syncing_ = true;
        const std::uint64_t covered = committed_;
        // Commits can still be numbered while the sync runs; any numbered after `covered` was read
        // wait for the next round.
        lock.unlock();
        const bool ok = sync_();
        if (!ok) {
            std::fprintf(stderr,
                         "favorite-server: the database log could not be made durable; "
                         "stopping so that no change is answered as stored that may be lost\n");
            std::abort();
        }
        lock.lock();
        syncing_ = false;
        durable_ = covered;
        ++syncs_;
        synced_.notify_all();
    }
}

std::uint64_t GroupCommit::CommitCount() const {
    std::lock_guard lock(mutex_);
    return committed_;
}

std::uint64_t GroupCommit::SyncCount() const {
    std::lock_guard lock(mutex_);
    return syncs_;
}

namespace {

class WalFileSync final {
public:
    explicit WalFileSync(std::string path) : path_(std::move(path)) {}
    ~WalFileSync() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    WalFileSync(const WalFileSync&) = delete;
    WalFileSync& operator=(const WalFileSync&) = delete;

    // Runs in one thread at a time: GroupCommit never starts two syncs at once.
    bool Sync() {
        // The file is opened on the first sync and then kept open; if the open fails, the next
        // call tries again.
        if (fd_ < 0)
            fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            std::fprintf(stderr, "favorite-server: cannot open %s: %s\n", path_.c_str(),
                         std::strerror(errno));
            return false;
        }
        int rc = 0;
        do {
            rc = ::fdatasync(fd_);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            std::fprintf(stderr, "favorite-server: fdatasync of %s failed: %s\n", path_.c_str(),
                         std::strerror(errno));
            return false;
        }
        return true;
    }

private:
    const std::string path_;
    int fd_ = -1;
};

}  // namespace

GroupCommit::SyncFunction SyncWalFile(const std::filesystem::path& database) {
    auto file = std::make_shared<WalFileSync>(database.string() + "-wal");
    return [file] { return file->Sync(); };
}

}  // namespace fav::server
