// The SQLite store renders lists on a connection of its own, beside changes
// that commit meanwhile. A list read before a change committed may be
// answered, but must never be kept: once a change is answered, every list
// after it holds the change.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "server/accounts/password_hash.h"
#include "server/storage/sqlite/sqlite_db.h"
#include "server/storage/sqlite/sqlite_storage.h"
#include "server_test_support.h"

namespace fav::server::testing {
namespace {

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

}  // namespace
}  // namespace fav::server::testing
