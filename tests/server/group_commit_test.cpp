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

#include "raw_client.h"
#include "server/accounts/password_hash.h"
#include "server/storage/sqlite/group_commit.h"
#include "server/storage/sqlite/sqlite_storage.h"
#include "server_test_support.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/session_state.h"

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

// A change whose answer is held for it (AfterDurable) returns at once; the
// thread that runs the sync releases it once the sync has returned, and keeps
// syncing for what was deferred meanwhile, so nothing is left waiting for a
// later change to come along.
TEST(GroupCommit, DeferredCommitsAreReleasedOnlyByTheSyncThatCoversThem) {
    HeldSync sync;
    GroupCommit commits(sync.Function());
    std::atomic<int> released = 0;
    std::atomic<bool> secondReleased = false;
    sync.Arm();
    std::thread first([&] {
        // No sync runs: this thread runs it, held, and releases both.
        commits.AfterDurable(commits.Committed(), [&] { ++released; });
    });
    sync.WaitUntilHeld();
    // Committed while the held sync runs: not covered by it.
    commits.AfterDurable(commits.Committed(), [&] {
        secondReleased = true;
        ++released;
    });
    EXPECT_EQ(released, 0) << "released before the sync that covers it returned";
    sync.Release();
    first.join();
    EXPECT_EQ(released, 2);
    EXPECT_TRUE(secondReleased);
    EXPECT_EQ(commits.SyncCount(), 2u);
    // Already durable: released at once, on this thread, with no sync.
    bool atOnce = false;
    commits.AfterDurable(1, [&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(sync.calls(), 2);
}

TEST(GroupCommit, AWaiterThatSyncsAlsoSyncsForWhatWasDeferredMeanwhile) {
    HeldSync sync;
    GroupCommit commits(sync.Function());
    std::atomic<bool> released = false;
    sync.Arm();
    std::thread waiter([&] { commits.WaitDurable(commits.Committed()); });
    sync.WaitUntilHeld();
    commits.AfterDurable(commits.Committed(), [&] { released = true; });
    sync.Release();
    waiter.join();
    // Nobody else would have synced for it.
    EXPECT_TRUE(released);
    EXPECT_EQ(commits.SyncCount(), 2u);
}

constexpr char kUser[] = "group";

struct StoreWithUser {
    explicit StoreWithUser(const std::filesystem::path& path, GroupCommit::SyncFunction sync = {})
        : storage(path, {}, std::move(sync)) {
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

    SqliteStorage storage;
    std::int64_t category = 0;
};

TEST(GroupCommitStorage, ChangesWaitOutsideTheStoreAndShareTheSyncThatRunsMeanwhile) {
    constexpr int kChanges = 8;
    TempDir dir;
    HeldSync sync;
    StoreWithUser store(dir.path() / "favorite.db", sync.Function());
    const SqliteStorage::CommitCounts before = store.storage.Commits();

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

// On a thread whose answer is held (as the server serves a request), a
// change returns once committed, and the answer's release waits for the sync.
TEST(GroupCommitStorage, AChangeForAHeldAnswerReturnsCommittedAndItsAnswerWaitsForTheSync) {
    TempDir dir;
    HeldSync sync;
    StoreWithUser store(dir.path() / "favorite.db", sync.Function());
    std::atomic<bool> returned = false;
    std::atomic<bool> released = false;
    StoreResult result;
    sync.Arm();
    std::thread serving([&] {
        DurableAnswer answer;
        result = store.storage.AddSite(kUser, store.category, 0, {"held", "url", "", "", ""});
        returned = true;
        EXPECT_TRUE(answer.held());
        answer.Then([&] { released = true; });
    });
    sync.WaitUntilHeld();
    EXPECT_TRUE(returned) << "the change waited for the disk itself";
    EXPECT_FALSE(released) << "the answer was released before its sync returned";
    sync.Release();
    serving.join();
    EXPECT_TRUE(released);
    EXPECT_EQ(result.code, StoreCode::Ok);
    // Without a held answer the store waits as before.
    const StoreResult plain =
        store.storage.AddSite(kUser, store.category, 0, {"plain", "url", "", "", ""});
    EXPECT_EQ(plain.code, StoreCode::Ok);
    EXPECT_EQ(store.Listed(), (std::set<std::int64_t>{result.index, plain.index}));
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
        const SqliteStorage::CommitCounts before = store.storage.Commits();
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
        const SqliteStorage::CommitCounts after = store.storage.Commits();
        EXPECT_EQ(after.commits - before.commits, static_cast<std::uint64_t>(kThreads * kEach));
        EXPECT_GE(after.syncs - before.syncs, 1u);
        EXPECT_LE(after.syncs - before.syncs, after.commits - before.commits);
        EXPECT_EQ(store.Listed(), added);
    }
    SqliteStorage reopened(path);
    std::shared_ptr<const std::string> list;
    ASSERT_EQ(reopened.FavoriteList(kUser, category, false, list).code, StoreCode::Ok);
    for (const std::int64_t idx : added)
        EXPECT_NE(list->find("\nSITE," + std::to_string(idx) + ","), std::string::npos) << idx;
}

// The server with the log's sync in the test's hand: an answer to a change
// leaves only after the sync covering it has returned, and the worker that
// served the change is free for other requests meanwhile.
class HeldAnswers : public ServerTest {
protected:
    void Configure(FrontConfig& config) override {
        config.threads = 2;
        config.service.logSync = sync_.Function();
    }

    // With the session the test's user logged in with.
    std::string Request(Op op, const std::vector<std::string>& values) const {
        return "GET /" + BuildRequestUrl("", op, Session().CurrentUserId, values) +
               " HTTP/1.1\r\nHost: x\r\nCookie: " +
               std::string(SessionCookies(HttpOptions{}, server_->BaseUrl()).View()) + "\r\n\r\n";
    }

    std::size_t ItemsStored(std::int32_t category) const {
        const auto rows = QueryRows(
            ("SELECT COUNT(*) FROM items WHERE category = " + std::to_string(category)).c_str());
        return rows.empty() ? 0 : std::stoul(rows[0][0]);
    }

    HeldSync sync_;
};

TEST_F(HeldAnswers, AChangeIsAnsweredAfterItsSyncAndItsWorkerServesOthersMeanwhile) {
    RegisterAndLogin("held");
    const std::int32_t cat = NewCategory("보류");
    ASSERT_GT(cat, 0);
    const std::string category = std::to_string(cat);
    const auto add = [&](const std::string& name) {
        return Request(Op::FavoriteSiteAdd, {category, "0", EncryptText(name),
                                             EncryptText("https://example.com/"), "", "", ""});
    };
    RawClient first(server_->port());
    RawClient second(server_->port());
    RawClient reader(server_->port());
    sync_.Arm();
    // One of the two workers runs the sync for the first change, held.
    ASSERT_TRUE(first.Send(add("하나")));
    sync_.WaitUntilHeld();
    // The other commits the second change and is free again at once.
    ASSERT_TRUE(second.Send(add("둘")));
    WaitFor([&] { return ItemsStored(cat) == 2; });
    // So it serves a read while the sync is still held; a worker waiting
    // for the disk would leave the reader without an answer.
    ASSERT_TRUE(reader.Send(Request(Op::GetCategoryList, {})));
    const std::string listed = reader.ReadAnswer();
    EXPECT_EQ(StatusOf(listed), 200) << listed;
    EXPECT_TRUE(BodyOf(listed).starts_with("OK")) << listed;
    EXPECT_FALSE(first.AnythingArrived()) << "answered before its commit was on disk";
    EXPECT_FALSE(second.AnythingArrived()) << "answered before its commit was on disk";

    sync_.Release();
    for (RawClient* client : {&first, &second}) {
        const std::string answer = client->ReadAnswer();
        EXPECT_EQ(StatusOf(answer), 200) << answer;
        EXPECT_TRUE(BodyOf(answer).starts_with("OK,")) << answer;
    }
    EXPECT_EQ(Outline(cat), "하나 둘");
    // The connections carry on as usual.
    ASSERT_TRUE(first.Send(add("셋")));
    EXPECT_TRUE(BodyOf(first.ReadAnswer()).starts_with("OK,"));
    EXPECT_EQ(Outline(cat), "하나 둘 셋");
}

}  // namespace
}  // namespace fav::server::testing
