// The SQLite store's read connections read and never write: a write there
// would pass by the writer's transaction and its group commit.
#include <gtest/gtest.h>

#include "server/storage/db_error.h"
#include "server/storage/sqlite/sqlite_db.h"
#include "server/storage/sqlite/sqlite_readers.h"
#include "server_test_support.h"

namespace fav::server::testing {
namespace {

TEST(SqliteReaders, ReadButRefuseEveryWrite) {
    TempDir dir;
    const auto path = dir.path() / "readers.db";
    {
        Db writer(path);
        writer.Exec("CREATE TABLE items (name TEXT); INSERT INTO items VALUES ('a');");
    }
    ReadConnections readers(path, 2);
    for (int round = 0; round < 2; ++round) {  // a new connection, then one kept idle
        const ReadConnections::Lease reader = readers.Acquire();
        Statement& count = reader->Prepare("SELECT count(*) FROM items");
        ASSERT_TRUE(count.Step());
        EXPECT_EQ(count.Int(0), 1);
        count.Reset();
        for (const char* write : {"INSERT INTO items VALUES ('b')", "DELETE FROM items",
                                  "CREATE TABLE other (x)", "DROP TABLE items"}) {
            EXPECT_THROW(reader->Exec(write), DbError) << write;
        }
    }
    Db writer(path);
    Statement& count = writer.Prepare("SELECT count(*) FROM items");
    ASSERT_TRUE(count.Step());
    EXPECT_EQ(count.Int(0), 1);
}

}  // namespace
}  // namespace fav::server::testing
