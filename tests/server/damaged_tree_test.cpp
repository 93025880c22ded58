// A damaged database, one whose folders hold each other in a loop, never
// makes the SQLite store hang: the walks over a subtree end.
#include <gtest/gtest.h>

#include <string>

#include "server/accounts/password_hash.h"
#include "server/storage/sqlite/sqlite_db.h"
#include "server/storage/sqlite/sqlite_storage.h"
#include "server_test_support.h"

namespace fav::server::testing {
namespace {

TEST(DamagedTree, RemovingAFolderOfALoopEndsAndTakesTheLoop) {
    TempDir dir;
    const auto path = dir.path() / "favorite.db";
    std::int64_t cat = 0, outer = 0, inner = 0, site = 0, kept = 0;
    {
        SqliteStorage storage(path);
        ASSERT_EQ(storage.AddUser("loop", HashPassword("pw", 1)).code, StoreCode::Ok);
        cat = storage.AddCategory("loop", "목록").index;
        outer = storage.AddFolder("loop", cat, 0, "밖").index;
        inner = storage.AddFolder("loop", cat, outer, "안").index;
        site = storage.AddSite("loop", cat, inner, {"사이트", "url", "", "", ""}).index;
        kept = storage.AddFolder("loop", cat, 0, "남는 폴더").index;
        ASSERT_GT(kept, 0);
    }
    {
        // Making inner the parent of outer turns the two folders into each other's parents, a loop
        // with no path to the root.
        Db raw(path);
        raw.Prepare("UPDATE items SET parent = ?1 WHERE idx = ?2")
            .Bind(1, inner)
            .Bind(2, outer)
            .Run();
    }
    SqliteStorage storage(path);
    // Remove has to return, and succeed, even though its walk over outer's subtree meets the loop.
    ASSERT_EQ(storage.Remove("loop", cat, outer).code, StoreCode::Ok);

    Db raw(path);
    Statement& left = raw.Prepare("SELECT idx FROM items WHERE category = ?1 ORDER BY idx");
    left.Bind(1, cat);
    std::string remaining;
    // The indices left are collected in order; only the kept folder should remain.
    while (left.Step())
        remaining += std::to_string(left.Int(0)) + " ";
    EXPECT_EQ(remaining, std::to_string(kept) + " ") << "site " << site << " must go too";
}

}  // namespace
}  // namespace fav::server::testing
