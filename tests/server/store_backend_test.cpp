// Choosing and opening the database: what --db means, URIs in logs without
// their password, the schema version on PostgreSQL, and a database that
// cannot be reached.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "loopback_ports.h"
#include "server/db_error.h"
#include "server/pg_connection.h"
#include "server/pg_schema.h"
#include "server/store_backend.h"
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

}  // namespace
}  // namespace fav::server::testing
