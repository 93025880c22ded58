// The lists a store keeps (ListCache): at most a bound of categories, one
// render for requests that ask for the same list at once, nothing of a
// category kept past a change or its removal, the newest version kept; and
// the two stores that use it. The SQLite store renders lists on a
// connection of its own, beside changes that commit meanwhile: a list read
// before a change committed may be answered, but must never be kept. On
// PostgreSQL every render is measured before it takes its share of the
// render memory, so a list that grew since it was last rendered waits for
// room like any large one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/accounts/password_hash.h"
#include "server/lists/list_cache.h"
#include "server/lists/render_budget.h"
#include "server/storage/backend/store_backend.h"
#include "server/storage/postgresql/pg_storage.h"
#include "server/storage/sqlite/sqlite_db.h"
#include "server/storage/sqlite/sqlite_storage.h"
#include "server_test_support.h"
#include "service/account_limits.h"

namespace fav::server::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kUser[] = "cache";

// Large enough that a render takes a while, so renders and commits overlap.
void FillCategory(const std::filesystem::path& db, std::int64_t cat, int sites) {
    Db raw(db);
    Transaction tx(raw);
    for (int i = 0; i < sites; ++i) {
        raw.Prepare(
               "INSERT INTO items (category, parent, sortno, is_folder, name, url) "
               "VALUES (?1, 0, ?2, 0, 'name', 'url')")
            .Bind(1, cat)
            .Bind(2, i + 1)
            .Run();
    }
    tx.Commit();
}

bool Lists(const std::string& answer, std::int64_t idx) {
    return answer.find("\nSITE," + std::to_string(idx) + ",") != std::string::npos;
}

TEST(ListCache, AListRenderedBeforeAChangeCommittedIsNeverServedAfterIt) {
    TempDir dir;
    const auto path = dir.path() / "favorite.db";
    std::int64_t cat = 0;
    {
        SqliteStorage storage(path);
        ASSERT_EQ(storage.AddUser(kUser, HashPassword("pw", 1)).code, StoreCode::Ok);
        cat = storage.AddCategory(kUser, "목록").index;
        ASSERT_GT(cat, 0);
    }
    FillCategory(path, cat, 3000);
    SqliteStorage storage(path);
    const std::int64_t folder = storage.AddFolder(kUser, cat, 0, "폴더").index;
    ASSERT_GT(folder, 0);

    // One thread changes the category without pause and another renders its
    // list without pause, so that a render is nearly always under way, on a
    // snapshot from before the next add.
    std::atomic<bool> stop = false;
    std::thread changer([&] {
        for (bool expanded = false; !stop; expanded = !expanded)
            storage.SetFolderExpanded(kUser, folder, expanded);
    });
    std::thread lister([&] {
        std::shared_ptr<const std::string> list;
        while (!stop)
            storage.FavoriteList(kUser, cat, false, list);
    });
    int stale = 0;
    for (int i = 0; i < 60; ++i) {
        const StoreResult added = storage.AddSite(kUser, cat, 0, {"new", "url", "", "", ""});
        ASSERT_EQ(added.code, StoreCode::Ok);
        std::shared_ptr<const std::string> list;
        ASSERT_EQ(storage.FavoriteList(kUser, cat, false, list).code, StoreCode::Ok);
        if (!Lists(*list, added.index))
            ++stale;
    }
    stop = true;
    changer.join();
    lister.join();
    EXPECT_EQ(stale, 0) << "lists answered after an add without it";
}

// ---- the cache itself ------------------------------------------------------

// A render that waits until it is let go, counting how often it ran.
class HeldRender final {
public:
    ListCache::Render For(std::string text) {
        return [this, text = std::move(text)] {
            Run();
            return text;
        };
    }
    explicit HeldRender(bool holding = true) : holding_(holding) {}

    // Counts a render and holds it until Release; passes at once while not
    // holding.
    void Run() {
        std::unique_lock lock(mutex_);
        if (!holding_)
            return;
        ++runs_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        if (fail_)
            throw std::runtime_error("render failed");
    }
    void Hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    bool WaitRuns(int runs) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return runs_ >= runs; });
    }
    void Release(bool fail = false) {
        std::lock_guard lock(mutex_);
        released_ = true;
        fail_ = fail;
        changed_.notify_all();
    }
    int runs() {
        std::lock_guard lock(mutex_);
        return runs_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int runs_ = 0;
    bool holding_;
    bool released_ = false;
    bool fail_ = false;
};

bool WaitUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A held render of the whole list of `cat` at version 0, and a second
// request for it that comes while it runs (the caller waits until it is
// waiting: cache.waiting()).
struct SharedRender {
    std::future<ListCache::List> first;
    std::future<ListCache::List> joined;
};
SharedRender StartSharedRender(ListCache& cache, std::int64_t cat, HeldRender& held,
                               const std::string& text) {
    SharedRender shared;
    shared.first = std::async(std::launch::async, [&cache, &held, cat, text] {
        return cache.Get(cat, false, 0, held.For(text));
    });
    EXPECT_TRUE(held.WaitRuns(1));
    shared.joined = std::async(std::launch::async, [&cache, cat] {
        return cache.Get(cat, false, 0,
                         []() -> std::string { throw std::logic_error("a second render"); });
    });
    return shared;
}

// A render that counts its runs and answers "<text> <run>".
struct CountedRender {
    int runs = 0;
    ListCache::Render For(const std::string& text) {
        return [this, text] { return text + " " + std::to_string(++runs); };
    }
};

TEST(ListCacheAlone, KeepsAtMostItsBoundDroppingTheLeastRecentlyAskedForFirst) {
    ListCache cache(3);
    CountedRender render;
    for (std::int64_t cat = 1; cat <= 3; ++cat)
        cache.Get(cat, false, 0, render.For("list"));
    cache.Get(1, false, 0, render.For("list"));  // 1 is now the most recent
    cache.Get(4, false, 0, render.For("list"));  // 2 goes
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(render.runs, 4);
    cache.Get(1, false, 0, render.For("list"));
    cache.Get(3, false, 0, render.For("list"));
    EXPECT_EQ(render.runs, 4);
    cache.Get(2, false, 0, render.For("list"));
    EXPECT_EQ(render.runs, 5);
    EXPECT_EQ(cache.size(), 3u);

    // A thousand categories through a cache of three: never more than three.
    for (std::int64_t cat = 100; cat < 1100; ++cat) {
        cache.Get(cat, cat % 2 == 0, 0, render.For("list"));
        ASSERT_LE(cache.size(), 3u);
    }
}

TEST(ListCacheAlone, ConcurrentRequestsForTheSameListShareOneRender) {
    ListCache cache;
    HeldRender held;
    CountedRender other;
    std::vector<std::future<ListCache::List>> answers;
    answers.push_back(
        std::async(std::launch::async, [&] { return cache.Get(7, false, 3, held.For("seven")); }));
    ASSERT_TRUE(held.WaitRuns(1));
    // Seven more ask meanwhile, at the same version or an older one.
    for (int i = 0; i < 7; ++i) {
        answers.push_back(std::async(std::launch::async, [&, i] {
            return cache.Get(7, false, i % 2 == 0 ? 3 : 2, other.For("never"));
        }));
    }
    ASSERT_TRUE(WaitUntil([&] { return cache.waiting() == 7; }));
    // The folders-only list and a newer version are other lists: not shared.
    EXPECT_EQ(*cache.Get(7, true, 3, other.For("folders")), "folders 1");
    held.Release();
    const ListCache::List first = answers.front().get();
    for (std::size_t i = 1; i < answers.size(); ++i)
        EXPECT_EQ(answers[i].get(), first);
    EXPECT_EQ(*first, "seven");
    EXPECT_EQ(held.runs(), 1);
    EXPECT_EQ(cache.waiting(), 0u);
    EXPECT_EQ(cache.Get(7, false, 3, other.For("again")), first);
    EXPECT_EQ(*cache.Get(7, false, 4, other.For("newer")), "newer 2");
}

TEST(ListCacheAlone, AChangeDropsTheListAndARenderItOvertook) {
    ListCache cache;
    CountedRender render;
    cache.Get(5, false, 0, render.For("whole"));
    cache.Get(5, true, 0, render.For("folders"));
    cache.Invalidate(5);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(*cache.Get(5, false, 0, render.For("whole")), "whole 3");
    EXPECT_EQ(*cache.Get(5, true, 0, render.For("folders")), "folders 4");

    // A render running while the category changes answers whoever waits for
    // it, but the next request renders anew, and that one is kept.
    cache.Invalidate(5);
    HeldRender held;
    SharedRender shared = StartSharedRender(cache, 5, held, "old");
    ASSERT_TRUE(WaitUntil([&] { return cache.waiting() == 1; }));
    cache.Invalidate(5);
    EXPECT_EQ(*cache.Get(5, false, 0, render.For("new")), "new 5");
    held.Release();
    EXPECT_EQ(*shared.first.get(), "old");
    EXPECT_EQ(*shared.joined.get(), "old");
    EXPECT_EQ(*cache.Get(5, false, 0, render.For("never")), "new 5");
    EXPECT_EQ(cache.size(), 1u);
}

TEST(ListCacheAlone, VersionsKeepTheNewestListAndDropAnOlderOne) {
    ListCache cache;
    CountedRender render;
    cache.Get(9, true, 4, render.For("folders v4"));
    // A whole list of version 5 drops the folders-only list of version 4.
    EXPECT_EQ(*cache.Get(9, false, 5, render.For("whole v5")), "whole v5 2");
    EXPECT_EQ(*cache.Get(9, true, 5, render.For("folders v5")), "folders v5 3");
    // A request that read an older version is served the newer list.
    EXPECT_EQ(*cache.Get(9, false, 3, render.For("never")), "whole v5 2");

    // A render of an older version that ends after a newer one was kept
    // does not replace it.
    HeldRender held;
    auto older = std::async(std::launch::async,
                            [&] { return cache.Get(9, false, 6, held.For("whole v6")); });
    ASSERT_TRUE(held.WaitRuns(1));
    EXPECT_EQ(*cache.Get(9, false, 7, render.For("whole v7")), "whole v7 4");
    held.Release();
    EXPECT_EQ(*older.get(), "whole v6");
    EXPECT_EQ(*cache.Get(9, false, 7, render.For("never")), "whole v7 4");
    EXPECT_EQ(render.runs, 4);
}

TEST(ListCacheAlone, AFailedRenderFailsEveryoneWhoSharedItAndKeepsNothing) {
    ListCache cache;
    HeldRender held;
    CountedRender render;
    SharedRender shared = StartSharedRender(cache, 3, held, "never");
    ASSERT_TRUE(WaitUntil([&] { return cache.waiting() == 1; }));
    held.Release(true);
    EXPECT_THROW(shared.first.get(), std::runtime_error);
    EXPECT_THROW(shared.joined.get(), std::runtime_error);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(*cache.Get(3, false, 0, render.For("list")), "list 1");
}

// ---- the stores' lists -------------------------------------------------------

// A store of the backend the parameter names, whose renders a test can hold:
// on SQLite as each render starts, on PostgreSQL while a render of a list
// that is not small waits for room in the render memory.
class StoreLists : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgres) {
            const std::string server = TestPgUri();
            if (server.empty())
                GTEST_SKIP() << kNoPgReason;
            pg_ = std::make_unique<ThrowawayPgDatabase>(server);
            store_ = OpenStoreBackend(pg_->uri(), 4, {}).store;
        } else {
            store_ = std::make_unique<SqliteStorage>(dir_.path() / "lists.db", ItemLimits{},
                                                     GroupCommit::SyncFunction{},
                                                     [this](std::int64_t) { held_.Run(); });
        }
        ASSERT_EQ(Store().AddUser(kUser, HashPassword("pw", 1)).code, StoreCode::Ok);
    }

    FavoriteStore& Store() { return *store_; }
    const ListCache& Cache() const {
        if (const auto* sqlite = dynamic_cast<const SqliteStorage*>(store_.get()))
            return sqlite->Lists();
        return dynamic_cast<const PgStorage&>(*store_).Lists();
    }
    ListCache::List ListOf(std::int64_t cat, bool onlyFolders = false) {
        std::shared_ptr<const std::string> list;
        EXPECT_EQ(Store().FavoriteList(kUser, cat, onlyFolders, list).code, StoreCode::Ok);
        return list;
    }

    void HoldRenders() {
        if (auto* pg = dynamic_cast<PgStorage*>(store_.get()))
            room_ = pg->RenderMemory().Take(pg->RenderMemory().limit());
        else
            held_.Hold();
    }
    bool RenderHeld() {
        if (auto* pg = dynamic_cast<PgStorage*>(store_.get()))
            return pg->RenderMemory().waiting() == 1;
        return held_.runs() == 1;
    }

public:
    void ReleaseRenders() {
        room_ = {};
        held_.Release();
    }

protected:
    TempDir dir_;
    std::unique_ptr<ThrowawayPgDatabase> pg_;
    HeldRender held_{false};
    std::unique_ptr<FavoriteStore> store_;
    RenderBudget::Share room_;  // of store_'s render memory: goes first
};

INSTANTIATE_TEST_SUITE_P(Backends, StoreLists, EveryBackend(), BackendName);

TEST_P(StoreLists, AListIsKeptUntilAChangeAndTheNextOneHoldsTheChange) {
    const std::int64_t cat = Store().AddCategory(kUser, "목록").index;
    ASSERT_GT(cat, 0);
    const std::int64_t folder = Store().AddFolder(kUser, cat, 0, "폴더").index;
    const ListCache::List first = ListOf(cat);
    const ListCache::List folders = ListOf(cat, true);
    EXPECT_EQ(ListOf(cat), first);
    EXPECT_EQ(ListOf(cat, true), folders);
    EXPECT_EQ(Cache().size(), 1u);

    const std::int64_t site = Store().AddSite(kUser, cat, folder, {"new", "url", "", "", ""}).index;
    ASSERT_GT(site, 0);
    const ListCache::List after = ListOf(cat);
    EXPECT_NE(after, first);
    EXPECT_TRUE(Lists(*after, site));
    ASSERT_EQ(Store().Rename(kUser, site, "renamed").code, StoreCode::Ok);
    EXPECT_NE(ListOf(cat)->find(",renamed,"), std::string::npos);
}

// Categories added, listed and removed without end leave nothing behind: the
// cache holds only categories that are there.
TEST_P(StoreLists, ARemovedCategoryLeavesNothingInTheCache) {
    const int rounds = 100;
    for (int i = 0; i < rounds; ++i) {
        const std::int64_t cat = Store().AddCategory(kUser, "c" + std::to_string(i)).index;
        ASSERT_GT(cat, 0);
        ASSERT_GT(Store().AddSite(kUser, cat, 0, {"s", "url", "", "", ""}).index, 0);
        ListOf(cat);
        ListOf(cat, true);
        ASSERT_EQ(Cache().size(), 1u);
        ASSERT_EQ(Store().RemoveCategory(kUser, cat).code, StoreCode::Ok);
        ASSERT_EQ(Cache().size(), 0u) << "round " << i;
    }
}

TEST_P(StoreLists, RequestsAtOnceForAListThatIsNotKeptShareOneRender) {
    const std::int64_t cat = Store().AddCategory(kUser, "목록").index;
    // Large enough to count against the render memory.
    std::int64_t last = 0;
    for (int i = 0; i < 24; ++i) {
        last = Store().AddSite(kUser, cat, 0, {"big", std::string(100000, 'u'), "", "", ""}).index;
        ASSERT_GT(last, 0);
    }
    HoldRenders();
    std::vector<std::future<ListCache::List>> answers;
    // Released before the answers are waited for, also when a check fails.
    struct Releaser {
        StoreLists& test;
        ~Releaser() { test.ReleaseRenders(); }
    } releaser{*this};
    const auto ask = [&] {
        answers.push_back(std::async(std::launch::async, [this, cat] { return ListOf(cat); }));
    };
    ask();
    ASSERT_TRUE(WaitUntil([&] { return RenderHeld(); }));
    for (int i = 0; i < 3; ++i)
        ask();
    ASSERT_TRUE(WaitUntil([&] { return Cache().waiting() == 3; }));
    ReleaseRenders();
    const ListCache::List first = answers.front().get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Lists(*first, last));
    for (std::size_t i = 1; i < answers.size(); ++i)
        EXPECT_EQ(answers[i].get(), first);
    EXPECT_EQ(ListOf(cat), first);
    if (GetParam() == Backend::Sqlite) {
        EXPECT_EQ(held_.runs(), 1);
    }
}

TEST_P(StoreLists, KeepsTheListsOfAtMostItsBoundOfCategories) {
    // A user has a few categories at most: many users fill the cache.
    const std::size_t bound = Cache().maxCategories();
    std::string user;
    for (std::size_t i = 0; i < bound + 8; ++i) {
        if (i % kMaxCategories == 0) {
            user = "u" + std::to_string(i / kMaxCategories);
            ASSERT_EQ(Store().AddUser(user, HashPassword("pw", 1)).code, StoreCode::Ok);
        }
        const std::int64_t cat = Store().AddCategory(user, "c" + std::to_string(i)).index;
        ASSERT_GT(cat, 0);
        std::shared_ptr<const std::string> list;
        ASSERT_EQ(Store().FavoriteList(user, cat, false, list).code, StoreCode::Ok);
        ASSERT_LE(Cache().size(), bound);
    }
    EXPECT_EQ(Cache().size(), bound);
}

// A list that was small when it was last rendered and has grown since is
// measured again before it renders: it waits for room like any large list
// instead of running past the bound.
TEST(PgRenderBudget, AListThatGrewSinceItsLastRenderWaitsForRoom) {
    const std::string server = TestPgUri();
    if (server.empty())
        GTEST_SKIP() << kNoPgReason;
    ThrowawayPgDatabase db(server);
    const StoreBackend backend =
        OpenStoreBackend(db.uri(), 4, {}, {}, {}, {}, std::nullopt, std::size_t{4} << 20);
    auto& store = dynamic_cast<PgStorage&>(*backend.store);
    ASSERT_EQ(store.AddUser(kUser, HashPassword("pw", 1)).code, StoreCode::Ok);
    const std::int64_t cat = store.AddCategory(kUser, "목록").index;
    ASSERT_GT(store.AddSite(kUser, cat, 0, {"small", "url", "", "", ""}).index, 0);
    std::shared_ptr<const std::string> list;
    ASSERT_EQ(store.FavoriteList(kUser, cat, false, list).code, StoreCode::Ok);
    ASSERT_LT(list->size(), 1000u);

    // Grown to about 2.4 MB: well past what renders without counting.
    std::int64_t last = 0;
    for (int i = 0; i < 24; ++i) {
        last = store.AddSite(kUser, cat, 0, {"big", std::string(100000, 'u'), "", "", ""}).index;
        ASSERT_GT(last, 0);
    }
    RenderBudget& budget = store.RenderMemory();
    RenderBudget::Share everything = budget.Take(budget.limit());
    auto asked = std::async(std::launch::async, [&] {
        std::shared_ptr<const std::string> grown;
        EXPECT_EQ(store.FavoriteList(kUser, cat, false, grown).code, StoreCode::Ok);
        return grown;
    });
    ASSERT_TRUE(WaitUntil(
        [&] { return budget.waiting() == 1 || asked.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(budget.waiting(), 1u) << "the grown list rendered past the bound";
    EXPECT_EQ(asked.wait_for(0s), std::future_status::timeout);
    everything = {};
    const std::shared_ptr<const std::string> grown = asked.get();
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(Lists(*grown, last));
}

}  // namespace
}  // namespace fav::server::testing
