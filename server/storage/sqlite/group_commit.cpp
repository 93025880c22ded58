#include "server/storage/sqlite/group_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "system/unique_fd.h"

namespace fav::server {

GroupCommit::GroupCommit(SyncFunction sync) : sync_(std::move(sync)) {}

std::uint64_t GroupCommit::Committed() {
    std::lock_guard lock(mutex_);
    return ++committed_;
}

void GroupCommit::WaitDurable(std::uint64_t number) {
    std::unique_lock lock(mutex_);
    while (durable_ < number) {
        if (syncing_)
            synced_.wait(lock);
        else
            SyncRounds(lock);
    }
}

void GroupCommit::AfterDurable(std::uint64_t number, std::function<void()> then) {
    std::unique_lock lock(mutex_);
    if (durable_ >= number) {
        lock.unlock();
        then();
        return;
    }
    deferred_.push_back({number, std::move(then)});
    // A sync under way releases it, or syncs once more for it.
    if (!syncing_)
        SyncRounds(lock);
}

void GroupCommit::SyncRounds(std::unique_lock<std::mutex>& lock) {
    syncing_ = true;
    do {
        // Every commit numbered so far has been written before it was
        // numbered, so this sync covers all of them.
        const std::uint64_t covered = committed_;
        lock.unlock();
        const bool ok = sync_();
        if (!ok) {
            std::fprintf(stderr,
                         "favorite-server: the database log could not be made durable; "
                         "stopping so that no change is answered as stored that may be lost\n");
            std::abort();
        }
        lock.lock();
        durable_ = covered;
        ++syncs_;
        synced_.notify_all();
        // Deferred in commit order: the ones this sync covered lead.
        const auto end = std::find_if(deferred_.begin(), deferred_.end(),
                                      [&](const Deferred& d) { return d.number > durable_; });
        std::vector<Deferred> released(std::make_move_iterator(deferred_.begin()),
                                       std::make_move_iterator(end));
        deferred_.erase(deferred_.begin(), end);
        if (!released.empty()) {
            lock.unlock();
            for (Deferred& d : released)
                d.then();
            lock.lock();
        }
        // What was deferred meanwhile committed after `covered`: nobody else
        // would sync for it while this thread counts as the one syncing.
    } while (!deferred_.empty());
    syncing_ = false;
    // Blocking waiters whose commit came after the last sync start their own.
    synced_.notify_all();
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

    // Runs in one thread at a time: GroupCommit never starts two syncs at once.
    bool Sync() {
        if (!fd_)
            fd_.Reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd_) {
            std::fprintf(stderr, "favorite-server: cannot open %s: %s\n", path_.c_str(),
                         std::strerror(errno));
            return false;
        }
        int rc = 0;
        do {
            rc = ::fdatasync(fd_.Get());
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
    UniqueFd fd_;
};

}  // namespace

GroupCommit::SyncFunction SyncWalFile(const std::filesystem::path& database) {
    auto file = std::make_shared<WalFileSync>(database.string() + "-wal");
    return [file] { return file->Sync(); };
}

}  // namespace fav::server
