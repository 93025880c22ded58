// One user's work on SQLite holds up no other user: a render that is held
// keeps neither another user's list nor anyone's change waiting, while the
// same user's next render waits its turn; and the item limits hold exactly
// when many adds race, from totals followed as changes commit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "server/storage/sqlite/sqlite_storage.h"
#include "server_test_support.h"

namespace fav::server::testing {
namespace {

using namespace std::chrono_literals;

// Holds the render of one category until released.
class RenderGate final {
public:
    void Hold(std::int64_t cat) {
        std::lock_guard lock(mutex_);
        held_ = cat;
    }
    void Enter(std::int64_t cat) {
        std::unique_lock lock(mutex_);
        if (cat != held_)
            return;
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    bool WaitEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return entered_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t held_ = -1;
    bool entered_ = false;
    bool released_ = false;
};

const PasswordRecord kRecord{"salt", "hash", 1};

SiteTexts Site(const std::string& name) {
    return {name, "url", "", "", ""};
}

TEST(StoreFairness, AHeldRenderHoldsUpOnlyThatUsersNextRender) {
    TempDir dir;
    RenderGate gate;
    SqliteStorage storage(dir.path() / "f.db", {}, {}, [&](std::int64_t cat) { gate.Enter(cat); });
    ASSERT_EQ(storage.AddUser("busy", kRecord).code, StoreCode::Ok);
    ASSERT_EQ(storage.AddUser("other", kRecord).code, StoreCode::Ok);
    const std::int64_t busyCat = storage.AddCategory("busy", "c1").index;
    const std::int64_t busyCat2 = storage.AddCategory("busy", "c2").index;
    const std::int64_t otherCat = storage.AddCategory("other", "c").index;
    const std::int64_t busySite = storage.AddSite("busy", busyCat, 0, Site("b")).index;
    ASSERT_GT(storage.AddSite("other", otherCat, 0, Site("o")).index, 0);

    gate.Hold(busyCat);
    auto held = std::async(std::launch::async, [&] {
        std::shared_ptr<const std::string> list;
        return storage.FavoriteList("busy", busyCat, false, list).code;
    });
    ASSERT_TRUE(gate.WaitEntered());

    // Another user's list, and changes of both users, go on meanwhile.
    auto other = std::async(std::launch::async, [&] {
        std::shared_ptr<const std::string> list;
        const StoreResult result = storage.FavoriteList("other", otherCat, false, list);
        return result.code == StoreCode::Ok && list->find("START") == 0;
    });
    auto changes = std::async(std::launch::async, [&] {
        return storage.AddSite("other", otherCat, 0, Site("o2")).code == StoreCode::Ok &&
               storage.Rename("busy", busySite, "b2").code == StoreCode::Ok;
    });
    // The busy user's second list waits for its first.
    auto second = std::async(std::launch::async, [&] {
        std::shared_ptr<const std::string> list;
        return storage.FavoriteList("busy", busyCat2, false, list).code;
    });
    const bool otherDone = other.wait_for(30s) == std::future_status::ready;
    const bool changesDone = changes.wait_for(30s) == std::future_status::ready;
    const bool secondWaited = second.wait_for(300ms) == std::future_status::timeout;
    gate.Release();
    EXPECT_TRUE(otherDone);
    EXPECT_TRUE(changesDone);
    EXPECT_TRUE(secondWaited);
    EXPECT_EQ(held.get(), StoreCode::Ok);
    EXPECT_EQ(second.get(), StoreCode::Ok);
    EXPECT_TRUE(other.get());
    EXPECT_TRUE(changes.get());
}

// Adds from many threads at once stop exactly at the limits, also after a
// restart that counts afresh and after a removal.
TEST(StoreFairness, LimitsHoldExactlyUnderRacingAdds) {
    TempDir dir;
    const ItemLimits limits{
        .perCategory = 40, .perUser = 60, .bytesPerCategory = 1 << 20, .bytesPerUser = 1 << 20};
    const auto race = [](SqliteStorage& storage, std::int64_t cat) {
        std::atomic<int> stored{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 15; ++i) {
                    if (storage.AddSite("u", cat, 0, Site("s")).code == StoreCode::Ok)
                        ++stored;
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        return stored.load();
    };
    std::int64_t first = 0, second = 0;
    {
        SqliteStorage storage(dir.path() / "f.db", limits);
        ASSERT_EQ(storage.AddUser("u", kRecord).code, StoreCode::Ok);
        first = storage.AddCategory("u", "a").index;
        second = storage.AddCategory("u", "b").index;
        EXPECT_EQ(race(storage, first), 40);
        EXPECT_EQ(race(storage, second), 20);  // the user's 60
        const std::int64_t site = storage.AddSite("u", first, 0, Site("x")).index;
        EXPECT_EQ(site, 0);
        const std::int64_t last = storage.AddFolder("u", second, 0, "f").index;
        EXPECT_EQ(last, 0);
    }
    SqliteStorage storage(dir.path() / "f.db", limits);
    EXPECT_EQ(race(storage, first), 0);
    std::vector<CategoryRow> rows;
    ASSERT_EQ(storage.ListCategories("u", rows).code, StoreCode::Ok);
    std::shared_ptr<const std::string> list;
    ASSERT_EQ(storage.FavoriteList("u", second, false, list).code, StoreCode::Ok);
    // Removing the category makes room for as many in the other.
    ASSERT_EQ(storage.RemoveCategory("u", second).code, StoreCode::Ok);
    const std::int64_t third = storage.AddCategory("u", "c").index;
    EXPECT_EQ(race(storage, third), 20);
}

}  // namespace
}  // namespace fav::server::testing
