// PostgreSQL renders a list in two passes, the tree's shape streamed row by
// row and the texts fetched in batches in list order, so a large list is
// never held whole as a result. The answer must stay byte for byte that of a
// plain depth-first walk of the stored rows: across many batches (more rows
// than a batch takes, more bytes than a batch takes, a row larger than a
// batch), for the folders-only list, with siblings out of id order, and with
// rows no walk from the top reaches (a damaged tree).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/favorite_list.h"
#include "server/accounts/password_hash.h"
#include "server/storage/backend/store_backend.h"
#include "server/storage/postgresql/pg_connection.h"
#include "server_test_support.h"

namespace fav::server::testing {
namespace {

// The answer straight from the stored rows: each folder's children in
// stored order, each folder followed by everything below it.
std::string PlainWalk(const std::string& uri, std::int64_t cat, bool onlyFolders) {
    const std::string sql =
        "SELECT idx, parent, is_folder, expanded, name, url, keyword, login_id, login_pwd, "
        "revision FROM items WHERE category = " +
        std::to_string(cat) + " ORDER BY sortno, idx";
    const auto rows = PgRows(uri, sql.c_str());
    std::map<std::int64_t, std::vector<const std::vector<std::string>*>> children;
    for (const auto& row : rows)
        children[std::stoll(row[1])].push_back(&row);
    const std::string categorySql =
        "SELECT content_revision FROM categories WHERE idx = " + std::to_string(cat);
    FavoriteListWriter out(0, std::stoll(PgRows(uri, categorySql.c_str()).at(0).at(0)));
    std::function<void(std::int64_t)> walk = [&](std::int64_t parent) {
        for (const auto* row : children[parent]) {
            const std::vector<std::string>& r = *row;
            if (r[2] == "t") {
                out.AddFolder(std::stoll(r[0]), parent, r[4], r[3] == "t", std::stoll(r[9]));
                walk(std::stoll(r[0]));
            } else if (!onlyFolders) {
                out.AddSite(std::stoll(r[0]), parent, {r[4], r[5], r[6], r[7], r[8]},
                            std::stoll(r[9]));
            }
        }
    };
    walk(0);
    return std::move(out).Finish();
}

TEST(PgListRender, ManyBatchesRenderAsAPlainWalkOfTheStoredRows) {
    const std::string server = TestPgUri();
    if (server.empty())
        GTEST_SKIP() << kNoPgReason;
    ThrowawayPgDatabase db(server);
    const StoreBackend backend = OpenStoreBackend(db.uri(), 2, {});
    FavoriteStore& store = *backend.store;
    ASSERT_EQ(store.AddUser("walker", HashPassword("pw", 1000)).code, StoreCode::Ok);
    const StoreResult added = store.AddCategory("walker", "c");
    ASSERT_EQ(added.code, StoreCode::Ok);
    const std::int64_t cat = added.index;

    // Rows written straight into the table: 2 600 items, folders nested up
    // to 20 levels, sort numbers out of id order, a site whose row alone is
    // larger than a batch, sites under a site and under a missing folder.
    std::mt19937 random(20261213);
    std::vector<std::int64_t> folders, sites;
    std::string idx = "{", parent = "{", sortno = "{", folder = "{", expanded = "{", name = "{",
                url = "{";
    const auto add = [&](std::int64_t i, std::int64_t p, bool isFolder, const std::string& u) {
        const char* comma = idx.size() > 1 ? "," : "";
        idx += comma + std::to_string(i);
        parent += comma + std::to_string(p);
        sortno += comma + std::to_string(random() % 5000);
        folder += comma + std::string(isFolder ? "t" : "f");
        expanded += comma + std::string(random() % 2 == 0 ? "t" : "f");
        // Quoted: an empty text is no element of an array literal otherwise.
        name += comma + std::string("\"n") + std::to_string(i) + '"';
        url += comma + ('"' + u + '"');
        (isFolder ? folders : sites).push_back(i);
    };
    std::map<std::int64_t, int> depth = {{0, 0}};
    for (std::int64_t i = 1000; i < 3600; ++i) {
        std::int64_t p = 0;
        if (!folders.empty() && random() % 4 != 0) {
            p = folders[random() % folders.size()];
            if (depth[p] >= 20)
                p = 0;
        }
        const bool isFolder = random() % 5 == 0;
        if (isFolder)
            depth[i] = depth[p] + 1;
        add(i, p, isFolder, isFolder ? "" : "u" + std::string(random() % 3000, 'x'));
    }
    add(9000, 0, false, "u" + std::string((std::size_t{3} << 20) / 2, 'y'));
    add(9001, sites.front(), false, "under-a-site");
    add(9002, 123456789, false, "under-no-folder");
    add(9003, 123456789, true, "");
    for (std::string* array : {&idx, &parent, &sortno, &folder, &expanded, &name, &url})
        *array += '}';
    {
        PgConnection c(db.uri());
        c.Query(
            "INSERT INTO items (idx, category, parent, sortno, is_folder, expanded, name, url) "
            "SELECT i, $1, p, s, f, e, n, u FROM unnest($2::bigint[], $3::bigint[], "
            "$4::bigint[], $5::boolean[], $6::boolean[], $7::text[], $8::text[]) "
            "AS t(i, p, s, f, e, n, u)",
            {cat, idx, parent, sortno, folder, expanded, name, url});
    }

    for (const bool onlyFolders : {false, true}) {
        SCOPED_TRACE(onlyFolders ? "folders only" : "whole list");
        std::shared_ptr<const std::string> answer;
        ASSERT_EQ(store.FavoriteList("walker", cat, onlyFolders, answer).code, StoreCode::Ok);
        ASSERT_NE(answer, nullptr);
        const std::string expected = PlainWalk(db.uri(), cat, onlyFolders);
        EXPECT_EQ(answer->size(), expected.size());
        EXPECT_TRUE(*answer == expected);  // not printed: megabytes
        EXPECT_EQ(answer->find("under-"), std::string::npos);
    }

    // Asked for by several at once after a change: one answer, the new one,
    // for all of them.
    ASSERT_EQ(store.Rename("walker", sites.front(), "renamed").code, StoreCode::Ok);
    const std::string expected = PlainWalk(db.uri(), cat, false);
    ASSERT_NE(expected.find(",renamed,"), std::string::npos);
    std::vector<std::shared_ptr<const std::string>> answers(8);
    std::vector<std::thread> askers;
    for (auto& answer : answers) {
        askers.emplace_back([&store, &answer, cat] {
            EXPECT_EQ(store.FavoriteList("walker", cat, false, answer).code, StoreCode::Ok);
        });
    }
    for (std::thread& asker : askers)
        asker.join();
    for (const auto& answer : answers) {
        ASSERT_NE(answer, nullptr);
        EXPECT_TRUE(*answer == expected);
    }
}

}  // namespace
}  // namespace fav::server::testing
