// Lists rendered ahead of need: the warmer's timing on its own, then a live
// server whose database the test changes behind its back, so an answer can
// only hold what was there if it was rendered ahead (after a login, after a
// burst of changes); and the answers while the warmer races every change,
// byte for byte against a plain depth-first walk of the stored rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/favorite_list.h"
#include "server/lists/list_warmer.h"
#include "server/storage/sqlite/sqlite_db.h"
#include "server/storage/sqlite/sqlite_storage.h"
#include "server_test_support.h"
#include "service/cipher.h"
#include "service/request_wrappers.h"

namespace fav::server::testing {
namespace {

using namespace std::chrono_literals;

class WarmLog final {
public:
    void Add(const std::string& user) {
        {
            std::lock_guard lock(mutex_);
            users_.push_back(user);
        }
        added_.notify_all();
    }
    std::vector<std::string> Users() {
        std::lock_guard lock(mutex_);
        return users_;
    }
    // Returns once `user` has been warmed.
    void WaitFor(const std::string& user) {
        std::unique_lock lock(mutex_);
        added_.wait(lock,
                    [&] { return std::find(users_.begin(), users_.end(), user) != users_.end(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable added_;
    std::vector<std::string> users_;
};

TEST(ListWarmer, ABurstOfSchedulesWarmsOnceAfterItAndEachUserOnItsOwn) {
    WarmLog log;
    {
        ListWarmer warmer([&](const std::string& user) { log.Add(user); });
        for (int i = 0; i < 10; ++i) {
            warmer.Schedule("busy", 1s);
            std::this_thread::sleep_for(20ms);
        }
        // Nothing ran during the burst.
        EXPECT_TRUE(log.Users().empty());
        warmer.Schedule("other", 0ms);
        // The warmer takes users in the order they fall due: one due after
        // every schedule of the burst runs after any wrong second run.
        warmer.Schedule("after", 1200ms);
        log.WaitFor("after");
    }
    EXPECT_EQ(log.Users(), (std::vector<std::string>{"other", "busy", "after"}));
}

// A user whose changes ask for a warming all the time gets one, then rests
// four times as long as it took: a warming of 100 ms asked for every 20 ms
// runs at most once in 500 ms, not after every change, and another user is
// warmed at once meanwhile.
TEST(ListWarmer, AUserAskingAllTheTimeIsWarmedOnlyAfterARest) {
    WarmLog log;
    {
        ListWarmer warmer([&](const std::string& user) {
            log.Add(user);
            if (user == "busy")
                std::this_thread::sleep_for(100ms);
        });
        const auto until = std::chrono::steady_clock::now() + 1200ms;
        bool otherAsked = false;
        while (std::chrono::steady_clock::now() < until) {
            warmer.Schedule("busy", 0ms);
            if (!otherAsked && log.Users().size() >= 1) {
                warmer.Schedule("other", 0ms);
                otherAsked = true;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    const std::vector<std::string> users = log.Users();
    const auto busy = std::count(users.begin(), users.end(), "busy");
    // Without the rest, 1.2 s of asking would warm about ten times.
    EXPECT_GE(busy, 1);
    EXPECT_LE(busy, 3);
    EXPECT_EQ(std::count(users.begin(), users.end(), "other"), 1);
}

TEST(ListWarmer, WhatIsPendingAtTheEndIsDropped) {
    WarmLog log;
    const auto start = std::chrono::steady_clock::now();
    {
        ListWarmer warmer([&](const std::string& user) { log.Add(user); });
        warmer.Schedule("later", 1h);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(log.Users().empty());
}

// ---- a live server -----------------------------------------------------------

class ListWarming : public ServerTest {
protected:
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds rewarmDelay_ = 1h;

    void Configure(FrontConfig& config) override {
        config.service.warmLists = true;
        config.service.rewarmDelay = rewarmDelay_;
        config.service.listsWarmed = [this](const std::string& user, Clock::time_point began) {
            {
                const std::lock_guard lock(warmedMutex_);
                warmed_.push_back({user, began});
            }
            warmedChanged_.notify_all();
        };
    }

    // The sites of the category, by index, as the server answers.
    std::vector<std::int32_t> Listed(std::int32_t cat) {
        std::vector<std::int32_t> out;
        for (const ListEntry& entry : List(cat))
            out.push_back(entry.idx);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Behind the server's back: its cache does not learn of this.
    void EmptyTheDatabase() {
        Db other(DbPath());
        other.Exec("DELETE FROM items");
    }

    // Returns once a warming of `user`'s lists that began at `since` or later
    // has ended: it saw everything stored before `since`.
    void WaitForTheWarmer(const std::string& user, Clock::time_point since) {
        std::unique_lock lock(warmedMutex_);
        warmedChanged_.wait(lock, [&] { return WarmedSince(user, since); });
    }

    bool WarmedSince(const std::string& user, Clock::time_point since) {
        return std::any_of(warmed_.begin(), warmed_.end(),
                           [&](const Warmed& w) { return w.user == user && w.began >= since; });
    }

    struct Warmed {
        std::string user;
        Clock::time_point began;
    };
    std::mutex warmedMutex_;
    std::condition_variable warmedChanged_;
    std::vector<Warmed> warmed_;
};

TEST_F(ListWarming, TheListsOfAUserAreRenderedAheadAtALogin) {
    RegisterAndLogin("warm");
    const std::int32_t first = NewCategory("첫째");
    const std::int32_t second = NewCategory("둘째");
    std::vector<std::int32_t> firstItems = {NewFolder(first, 0, "폴더"), NewSite(first, 0, "가")};
    std::vector<std::int32_t> secondItems = {NewSite(second, 0, "나")};
    std::sort(firstItems.begin(), firstItems.end());

    const auto loginSent = Clock::now();
    ASSERT_EQ(Login("warm", "비밀번호 1234"), "OK");
    WaitForTheWarmer("warm", loginSent);
    EmptyTheDatabase();
    EXPECT_EQ(Listed(first), firstItems);
    EXPECT_EQ(Listed(second), secondItems);
}

TEST_F(ListWarming, AFailedLoginWarmsNothing) {
    // Nothing but the failed login may ask for a warming of cold's lists: a
    // warming asked for by a login or a change before it could still start
    // after it on a busy machine. So the list is stored beside the server.
    ASSERT_EQ(Register("cold", "비밀번호 1234"), "OK");
    std::int64_t cat = 0;
    {
        SqliteStorage beside(DbPath());
        const StoreResult added = beside.AddCategory("cold", EncryptText("목록"));
        ASSERT_EQ(added.code, StoreCode::Ok);
        cat = added.index;
        ASSERT_EQ(beside
                      .AddSite("cold", cat, 0,
                               {EncryptText("가"), EncryptText("https://a.example"),
                                EncryptText("검색어"), "", ""})
                      .code,
                  StoreCode::Ok);
    }
    ASSERT_EQ(Register("marker", "비밀번호 1234"), "OK");
    ASSERT_NE(Login("cold", "다른 비밀번호"), "OK");
    // One warmer serves every user, the one due first first: a warming the
    // failed login had asked for would have run before the next login's.
    const auto markerSent = Clock::now();
    ASSERT_EQ(Login("marker", "비밀번호 1234"), "OK");
    WaitForTheWarmer("marker", markerSent);
    {
        const std::lock_guard lock(warmedMutex_);
        EXPECT_FALSE(WarmedSince("cold", Clock::time_point{}));
    }
    EmptyTheDatabase();
    ASSERT_EQ(Login("cold", "비밀번호 1234"), "OK");
    UseUser("cold");
    EXPECT_TRUE(Listed(static_cast<std::int32_t>(cat)).empty());
}

class ListRewarming : public ListWarming {
protected:
    void SetUp() override {
        rewarmDelay_ = 100ms;
        ListWarming::SetUp();
    }
};

TEST_F(ListRewarming, AListIsRenderedAgainAfterABurstOfChanges) {
    RegisterAndLogin("rewarm");
    const std::int32_t cat = NewCategory("목록");
    std::vector<std::int32_t> items = {NewSite(cat, 0, "가")};
    Listed(cat);  // cached, and about to be dropped
    const std::int32_t folder = NewFolder(cat, 0, "폴더");
    items.push_back(folder);
    for (int i = 0; i < 5; ++i)
        items.push_back(NewSite(cat, folder, "사이트 " + std::to_string(i)));
    ASSERT_TRUE(IsOkAnswer(Call(Op::SetFolderClose, {Num(folder)})));
    const auto lastChangeAnswered = Clock::now();
    std::sort(items.begin(), items.end());

    WaitForTheWarmer("rewarm", lastChangeAnswered);
    EmptyTheDatabase();
    EXPECT_EQ(Listed(cat), items);
    for (const ListEntry& entry : List(cat)) {
        if (entry.idx == folder) {
            EXPECT_FALSE(entry.expanded);
        }
    }
}

// ---- answers while the warmer races every change ------------------------------

// The answer built the plain way, straight from the stored rows: each folder's
// children in stored order, each folder followed by everything below it.
std::string PlainWalk(Db& db, std::int64_t cat, bool onlyFolders) {
    struct Row {
        std::int64_t idx;
        bool folder, expanded;
        std::string texts[5];
        std::int64_t revision;
    };
    Statement& category = db.Prepare("SELECT content_revision FROM categories WHERE idx = ?1");
    category.Bind(1, cat);
    const std::int64_t contentRevision = category.Step() ? category.Int(0) : 0;
    category.Reset();
    FavoriteListWriter out(0, contentRevision);
    std::vector<std::int64_t> parents = {0};
    std::function<void(std::int64_t)> walk = [&](std::int64_t parent) {
        std::vector<Row> rows;
        Statement& st = db.Prepare(
            "SELECT idx, is_folder, expanded, name, url, keyword, login_id, login_pwd, revision "
            "FROM items WHERE category = ?1 AND parent = ?2 ORDER BY sortno, idx");
        st.Bind(1, cat).Bind(2, parent);
        while (st.Step()) {
            Row row{st.Int(0), st.Int(1) != 0, st.Int(2) != 0, {}, st.Int(8)};
            for (int i = 0; i < 5; ++i)
                row.texts[i] = st.Text(3 + i);
            rows.push_back(std::move(row));
        }
        for (const Row& row : rows) {
            if (row.folder) {
                out.AddFolder(row.idx, parent, row.texts[0], row.expanded, row.revision);
                walk(row.idx);
            } else if (!onlyFolders) {
                out.AddSite(row.idx, parent,
                            {row.texts[0], row.texts[1], row.texts[2], row.texts[3], row.texts[4]},
                            row.revision);
            }
        }
    };
    walk(0);
    return std::move(out).Finish();
}

class ListRacing : public ListWarming {
protected:
    void SetUp() override {
        rewarmDelay_ = 0ms;
        ListWarming::SetUp();
    }
};

TEST_F(ListRacing, EveryAnswerIsThatOfAPlainWalkOfTheStoredRows) {
    RegisterAndLogin("racer");
    const std::int32_t cat = NewCategory("목록");
    std::vector<std::int32_t> folders, items;
    std::mt19937 random(20261213);
    Db reader(DbPath());
    auto pick = [&](const std::vector<std::int32_t>& from) {
        return from.empty() ? 0 : from[random() % from.size()];
    };
    for (int step = 0; step < 150; ++step) {
        const std::int32_t parent = random() % 3 == 0 ? 0 : pick(folders);
        switch (random() % 7) {
            case 0:
            case 1: {
                const std::int32_t folder = NewFolder(cat, parent, "폴더 " + std::to_string(step));
                folders.push_back(folder);
                items.push_back(folder);
                break;
            }
            case 2:
            case 3:
                items.push_back(NewSite(cat, parent, "사이트 " + std::to_string(step)));
                break;
            case 4:
                Call(Op::FavoriteMove, {Num(cat), Num(pick(items)), Num(pick(items))});
                break;
            case 5:
                Call(Op::FavoriteSetPos, {Num(cat), Num(pick(items)), Num(pick(items))});
                break;
            case 6:
                Call(random() % 2 == 0 ? Op::SetFolderOpen : Op::SetFolderClose,
                     {Num(pick(folders))});
                break;
        }
        // Now, while the warmer may be rendering, and again once it is done.
        for (const bool onlyFolders : {false, true}) {
            const std::string answer = RawList(cat, onlyFolders);
            ASSERT_EQ(answer, PlainWalk(reader, cat, onlyFolders)) << "step " << step;
        }
    }
    // A login warms at once: once that warming is over, the cache holds
    // what it rendered.
    const auto loginSent = Clock::now();
    ASSERT_EQ(Login("racer", "비밀번호 1234"), "OK");
    WaitForTheWarmer("racer", loginSent);
    EXPECT_EQ(RawList(cat), PlainWalk(reader, cat, false));
}

}  // namespace
}  // namespace fav::server::testing
