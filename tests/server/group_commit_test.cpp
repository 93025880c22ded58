// Concurrent changes share one sync of the log, and none is answered before
// the sync that covers it has returned. The syncs are the tests' own here, so
// a test can hold one and see who waits for it, without timing anything.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/group_commit.h"
#include "server/password_hash.h"
#include "server/storage.h"
#include "server_test_support.h"

namespace fav::server::testing {
namespace {

// A sync that, once armed, holds the next call until released; every other
// call returns at once. Counts its calls.
class HeldSync final {
public:
    GroupCommit::SyncFunction Function() {
        return [this] {
            std::unique_lock lock(mutex_);
            ++calls_;
            if (armed_) {
                armed_ = false;
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return !held_; });
            }
            return true;
        };
    }
    void Arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    void WaitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
    int calls_ = 0;
};

// Waits for a condition another thread makes true. Not a measure of time:
// the test only goes on once the event has happened.
template <typename Condition>
void WaitFor(Condition condition) {
    while (!condition())
        std::this_thread::yield();
}

TEST(GroupCommit, AChangeAloneWaitsForOneSyncAndASyncIsNotRepeatedForIt) {
    HeldSync sync;
    GroupCommit commits(sync.Function());
    const std::uint64_t first = commits.Committed();
    commits.WaitDurable(first);
    EXPECT_EQ(sync.calls(), 1);
    commits.WaitDurable(first);
    EXPECT_EQ(sync.calls(), 1) << "a commit already durable was synced again";
    commits.WaitDurable(commits.Committed());
    EXPECT_EQ(commits.SyncCount(), 2u);
    EXPECT_EQ(commits.CommitCount(), 2u);
}

TEST(GroupCommit, CommitsMadeWhileASyncRunsShareTheNextSync) {
    constexpr int kChanges = 8;
    HeldSync sync;
    GroupCommit commits(sync.Function());
    std::atomic<int> returned = 0;
    auto change = [&] {
        commits.WaitDurable(commits.Committed());
        ++returned;
    };
    sync.Arm();
    std::vector<std::thread> threads;
    threads.emplace_back(change);
    sync.WaitUntilHeld();
    for (int i = 1; i < kChanges; ++i)
        threads.emplace_back(change);
    WaitFor([&] { return commits.CommitCount() == kChanges; });
    EXPECT_EQ(returned, 0) << "a change was answered before its sync returned";
    sync.Release();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(returned, kChanges);
    // The held sync covered the first commit; one more covered the other seven.
    EXPECT_EQ(commits.SyncCount(), 2u);
    EXPECT_EQ(sync.calls(), 2);
}

constexpr char kUser[] = "group";

struct StoreWithUser {
    explicit StoreWithUser(const std::filesystem::path& path, GroupCommit::SyncFunction sync = {})
        : storage(path, std::move(sync)) {
        EXPECT_EQ(storage.AddUser(kUser, HashPassword("pw", 1)).code, StoreCode::Ok);
        category = storage.AddCategory(kUser, "모음").index;
        EXPECT_GT(category, 0);
    }
    std::set<std::int64_t> Listed() {
        std::shared_ptr<const std::string> list;
        EXPECT_EQ(storage.FavoriteList(kUser, category, false, list).code, StoreCode::Ok);
        std::set<std::int64_t> found;
        for (std::size_t at = list->find("\nSITE,"); at != std::string::npos;
             at = list->find("\nSITE,", at + 1))
            found.insert(std::stoll(list->substr(at + 6)));
        return found;
    }

    Storage storage;
    std::int64_t category = 0;
};

TEST(GroupCommitStorage, ChangesWaitOutsideTheStoreAndShareTheSyncThatRunsMeanwhile) {
    constexpr int kChanges = 8;
    TempDir dir;
    HeldSync sync;
    StoreWithUser store(dir.path() / "favorite.db", sync.Function());
    const Storage::CommitCounts before = store.storage.Commits();

    std::vector<StoreResult> results(kChanges);
    std::atomic<int> returned = 0;
    auto add = [&](int i) {
        results[i] = store.storage.AddSite(kUser, store.category, 0,
                                           {"name " + std::to_string(i), "url", "", "", ""});
        ++returned;
    };
    sync.Arm();
    std::vector<std::thread> threads;
    threads.emplace_back(add, 0);
    sync.WaitUntilHeld();
    // The store is free while the sync runs: reads go on, and further
    // changes commit and then wait for the next sync.
    std::vector<CategoryRow> categories;
    EXPECT_EQ(store.storage.ListCategories(kUser, categories).code, StoreCode::Ok);
    for (int i = 1; i < kChanges; ++i)
        threads.emplace_back(add, i);
    WaitFor([&] { return store.storage.Commits().commits == before.commits + kChanges; });
    EXPECT_EQ(returned, 0) << "a change was answered before its commit was synced";
    sync.Release();
    for (std::thread& t : threads)
        t.join();

    std::set<std::int64_t> added;
    for (const StoreResult& result : results) {
        EXPECT_EQ(result.code, StoreCode::Ok);
        added.insert(result.index);
    }
    EXPECT_EQ(added.size(), static_cast<std::size_t>(kChanges));
    EXPECT_EQ(store.Listed(), added);
    EXPECT_EQ(store.storage.Commits().syncs, before.syncs + 2);
}

TEST(GroupCommitStorage, ConcurrentChangesOnTheRealLogAreAllStoredAndKeptAfterReopening) {
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    TempDir dir;
    const auto path = dir.path() / "favorite.db";
    std::set<std::int64_t> added;
    std::int64_t category = 0;
    {
        StoreWithUser store(path);
        category = store.category;
        const Storage::CommitCounts before = store.storage.Commits();
        std::vector<std::vector<StoreResult>> results(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    results[t].push_back(store.storage.AddSite(
                        kUser, store.category, 0,
                        {"site " + std::to_string(t * kEach + i), "url", "", "", ""}));
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        for (const auto& each : results) {
            for (const StoreResult& result : each) {
                EXPECT_EQ(result.code, StoreCode::Ok);
                added.insert(result.index);
            }
        }
        ASSERT_EQ(added.size(), static_cast<std::size_t>(kThreads * kEach));
        const Storage::CommitCounts after = store.storage.Commits();
        EXPECT_EQ(after.commits - before.commits, static_cast<std::uint64_t>(kThreads * kEach));
        EXPECT_GE(after.syncs - before.syncs, 1u);
        EXPECT_LE(after.syncs - before.syncs, after.commits - before.commits);
        EXPECT_EQ(store.Listed(), added);
    }
    Storage reopened(path);
    std::shared_ptr<const std::string> list;
    ASSERT_EQ(reopened.FavoriteList(kUser, category, false, list).code, StoreCode::Ok);
    for (const std::int64_t idx : added)
        EXPECT_NE(list->find("\nSITE," + std::to_string(idx) + ","), std::string::npos) << idx;
}

}  // namespace
}  // namespace fav::server::testing
