// Choosing and opening the database: what --db means, URIs in logs without
// their password, the schema version on PostgreSQL, and a database that
// cannot be reached.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "loopback_ports.h"
#include "server/storage/backend/store_backend.h"
#include "server/storage/db_error.h"
#include "server/storage/postgresql/pg_connection.h"
#include "server/storage/postgresql/pg_schema.h"
#include "server_test_support.h"

namespace fav::server::testing {
namespace {

TEST(IsPostgresUri, Table) {
    const struct {
        const char* db;
        bool postgres;
    } cases[] = {
        {"postgresql://favorite@db.example.org/favorites", true},
        {"postgres://localhost/favorites", true},
        {"postgresql:///favorites?host=/run/postgresql", true},
        {"/var/lib/favorite-server/favorite.db", false},
        {"favorite.db", false},
        {"postgresql:/favorite.db", false},  // a relative SQLite path
        {"Postgresql://x/y", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPostgresUri(c.db), c.postgres) << c.db;
}

TEST(WithoutPassword, Table) {
    const struct {
        const char* uri;
        const char* shown;
    } cases[] = {
        {"postgresql://favorite:s3cret@db:5432/fav", "postgresql://favorite:***@db:5432/fav"},
        {"postgresql://favorite@db/fav", "postgresql://favorite@db/fav"},
        {"postgresql://db/fav?password=s3cret&sslmode=require",
         "postgresql://db/fav?password=***&sslmode=require"},
        {"postgresql://u:p@q@db/fav?sslmode=require&password=x",
         "postgresql://u:***@db/fav?sslmode=require&password=***"},
        {"postgresql://db/fav?oldpassword=x", "postgresql://db/fav?oldpassword=x"},
        {"postgres://u:@db", "postgres://u:***@db"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithoutPassword(c.uri), c.shown) << c.uri;
}

TEST(WithDatabase, Table) {
    EXPECT_EQ(WithDatabase("postgresql://u@127.0.0.1:5432/postgres", "t1"),
              "postgresql://u@127.0.0.1:5432/t1");
    EXPECT_EQ(WithDatabase("postgresql://u@h", "t1"), "postgresql://u@h/t1");
    EXPECT_EQ(WithDatabase("postgresql://u@h/x?sslmode=disable", "t1"),
              "postgresql://u@h/t1?sslmode=disable");
}

// Nothing listening, and a server that never answers: a DbError, after
// the connect time-out the URI gives at most (once, not once per retry).
TEST(OpenStoreBackend, AnUnreachableDatabaseIsADbErrorWithinTheTimeout) {
    const fav::testing::SilentServer silent;
    for (const int port : {fav::testing::ClosedPort(), silent.port()}) {
        const std::string uri = "postgresql://nobody:s3cret@127.0.0.1:" + std::to_string(port) +
                                "/none?connect_timeout=2";
        const auto start = std::chrono::steady_clock::now();
        try {
            OpenStoreBackend(uri, 2, {});
            ADD_FAILURE() << "opened " << uri;
        } catch (const DbError& e) {
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << port;
    }
}

class PgSchema : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string uri = TestPgUri();
        if (uri.empty())
            GTEST_SKIP() << kNoPgReason;
        db_ = std::make_unique<ThrowawayPgDatabase>(uri);
    }
    std::unique_ptr<ThrowawayPgDatabase> db_;
};

TEST_F(PgSchema, CreatedOnceThenLeftAloneAndNewerVersionsRefused) {
    {
        const StoreBackend first = OpenStoreBackend(db_->uri(), 2, {});
        ASSERT_EQ(first.store->AddUser("hong", HashPassword("pw", 1000)).code, StoreCode::Ok);
    }
    // A second start (or a second process) keeps the data.
    const StoreBackend second = OpenStoreBackend(db_->uri(), 2, {});
    EXPECT_TRUE(second.store->PasswordOf("hong"));
    EXPECT_EQ(PgRows(db_->uri(), "SELECT version FROM schema_version"),
              (std::vector<std::vector<std::string>>{{std::to_string(kPgSchemaVersion)}}));

    PgConnection(db_->uri()).Script("UPDATE schema_version SET version = version + 1");
    try {
        OpenStoreBackend(db_->uri(), 2, {});
        ADD_FAILURE() << "a newer schema was accepted";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("schema version"), std::string::npos) << e.what();
    }
}

TEST_F(PgSchema, ServersStartingTogetherMigrateOnce) {
    std::vector<std::thread> starts;
    std::atomic<int> failures{0};
    for (int i = 0; i < 4; ++i) {
        starts.emplace_back([&] {
            try {
                OpenStoreBackend(db_->uri(), 1, {});
            } catch (const DbError&) {
                ++failures;
            }
        });
    }
    for (std::thread& t : starts)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(PgRows(db_->uri(), "SELECT COUNT(*) FROM schema_version"),
              (std::vector<std::vector<std::string>>{{"1"}}));
}

// A database of schema version 1, whose places were numbered as one more
// than the highest in the folder, so they may lie far above the item count:
// after the upgrade the items keep their order and an add still goes last.
TEST_F(PgSchema, AnUpgradedDatabaseKeepsItsOrderAndAddsStillGoLast) {
    std::int64_t cat = 0;
    std::vector<std::int64_t> sites;
    {
        const StoreBackend backend = OpenStoreBackend(db_->uri(), 1, {});
        ASSERT_EQ(backend.store->AddUser("hong", HashPassword("pw", 1000)).code, StoreCode::Ok);
        cat = backend.store->AddCategory("hong", "c").index;
        for (const char* name : {"first", "second", "third"})
            sites.push_back(backend.store->AddSite("hong", cat, 0, {name, "u", "", "", ""}).index);
    }
    PgConnection(db_->uri())
        .Script(
            "DROP TABLE category_adds; DROP SEQUENCE item_order; "
            "DROP FUNCTION favorite_lock_category(bigint, bigint); "
            "ALTER TABLE users DROP COLUMN revision, DROP COLUMN categories_revision, "
            "DROP COLUMN protection_revision, DROP COLUMN protection_check; "
            "ALTER TABLE categories DROP COLUMN name_revision, DROP COLUMN content_revision; "
            "ALTER TABLE items DROP COLUMN revision; "
            "DROP FUNCTION favorite_next_revision(bigint); "
            "DROP FUNCTION favorite_add_revised_item(bigint, bigint, bigint, boolean, text, text, "
            "text, text, text); "
            "UPDATE items SET sortno = sortno + 1000; UPDATE schema_version SET version = 1");

    const StoreBackend upgraded = OpenStoreBackend(db_->uri(), 1, {});
    std::shared_ptr<const std::string> before;
    ASSERT_EQ(upgraded.store->FavoriteList("hong", cat, false, before).code, StoreCode::Ok);
    // What was stored before revisions counts as revision 0, the account as
    // at 1, so the next change is 2.
    EXPECT_EQ(before->substr(0, before->find('\n', 6)), "START\nREV,0");
    EXPECT_NE(before->find(",u,,,,0\n"), std::string::npos) << *before;
    EXPECT_EQ(upgraded.store->AccountRevision("hong").revision, 1);
    const StoreResult addedResult =
        upgraded.store->AddSite("hong", cat, 0, {"added", "u", "", "", ""});
    const std::int64_t added = addedResult.index;
    ASSERT_GT(added, 0);
    EXPECT_EQ(addedResult.revision, 2);
    std::shared_ptr<const std::string> after;
    ASSERT_EQ(upgraded.store->FavoriteList("hong", cat, false, after).code, StoreCode::Ok);
    const std::string& list = *after;
    std::size_t at = 0;
    for (const std::int64_t idx : {sites[0], sites[1], sites[2], added}) {
        const std::size_t found = list.find("SITE," + std::to_string(idx) + ",", at);
        ASSERT_NE(found, std::string::npos) << idx << " not in its place in\n" << list;
        at = found;
    }
}

// The replica here is a second database the test writes itself: a list is
// read there only once it holds the category at the primary's version, so a
// user's own change is never missing; one that cannot be reached is passed
// over.
TEST_F(PgSchema, ListsComeFromTheReplicaOnlyOnceItCaughtUp) {
    const ThrowawayPgDatabase replica(TestPgUri());
    OpenStoreBackend(replica.uri(), 1, {});  // the same schema
    const StoreBackend backend = OpenStoreBackend(db_->uri(), 2, {}, replica.uri());
    FavoriteStore& store = *backend.store;
    ASSERT_EQ(store.AddUser("hong", HashPassword("pw", 1000)).code, StoreCode::Ok);
    const std::int64_t cat = store.AddCategory("hong", "c").index;
    ASSERT_GT(cat, 0);
    const auto list = [&] {
        std::shared_ptr<const std::string> out;
        EXPECT_EQ(store.FavoriteList("hong", cat, false, out).code, StoreCode::Ok);
        return out ? *out : std::string();
    };
    // The row's version plus the adds counted since the last other change.
    const auto primaryVersion = [&] {
        return std::stoll(
            PgRows(db_->uri(), ("SELECT version + COALESCE((SELECT SUM(adds) FROM category_adds "
                                "WHERE category = idx), 0) FROM categories WHERE idx = " +
                                std::to_string(cat))
                                   .c_str())
                .at(0)
                .at(0));
    };
    const auto replicate = [&](std::int64_t version) {
        PgConnection(replica.uri())
            .Script(("DELETE FROM items; DELETE FROM categories; DELETE FROM users; "
                     "INSERT INTO users (uid, name, pwd_salt, pwd_hash, pwd_iterations) "
                     "VALUES (1, 'hong', '\\x00', '\\x00', 1); "
                     "INSERT INTO categories (idx, uid, name, version) VALUES (" +
                     std::to_string(cat) + ", 1, 'c', " + std::to_string(version) +
                     "); INSERT INTO items (category, parent, sortno, is_folder, expanded, name) "
                     "VALUES (" +
                     std::to_string(cat) + ", 0, 1, false, false, 'on-the-replica')")
                        .c_str());
    };

    ASSERT_EQ(store.AddSite("hong", cat, 0, {"own", "u", "", "", ""}).code, StoreCode::Ok);
    replicate(primaryVersion() - 1);  // one change behind
    EXPECT_NE(list().find(",own,"), std::string::npos) << list();

    ASSERT_EQ(store.AddSite("hong", cat, 0, {"second", "u", "", "", ""}).code, StoreCode::Ok);
    replicate(primaryVersion());  // caught up (its content marks where it came from)
    EXPECT_NE(list().find(",on-the-replica,"), std::string::npos) << list();

    ASSERT_EQ(store.AddSite("hong", cat, 0, {"third", "u", "", "", ""}).code, StoreCode::Ok);
    const std::string afterOwnChange = list();
    EXPECT_NE(afterOwnChange.find(",third,"), std::string::npos) << afterOwnChange;

    const StoreBackend unreachable = OpenStoreBackend(
        db_->uri(), 2, {},
        "postgresql://nobody@127.0.0.1:" + std::to_string(fav::testing::ClosedPort()) + "/x");
    std::shared_ptr<const std::string> out;
    ASSERT_EQ(unreachable.store->FavoriteList("hong", cat, false, out).code, StoreCode::Ok);
    EXPECT_EQ(*out, afterOwnChange);
}

}  // namespace
}  // namespace fav::server::testing
