// Online backup and restore: `favorite-server backup` copies a SQLite
// database a server is writing to, `restore` puts the copy back with the
// server stopped and refuses while one runs; PostgreSQL's own pg_dump and
// pg_restore carry the same lists.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "child_process.h"
#include "raw_client.h"
#include "server/storage/postgresql/pg_connection.h"
#include "server_test_support.h"

namespace fav::server::testing {
namespace {

// Collects each entry's idx in list order, so two lists compare as sequences of indexes; an empty
// list gives an empty vector.
std::vector<std::int32_t> Indices(const std::vector<ListEntry>& entries) {
    std::vector<std::int32_t> out;
    for (const ListEntry& entry : entries)
        out.push_back(entry.idx);
    return out;
}

// Returns the integer in the first column of the first row of `sql`, or -1 when the open, the
// prepare or the step fails (no row included), so a failed read never passes for a count of zero.
std::int64_t CountRows(const std::filesystem::path& db, const char* sql) {
    sqlite3* raw = nullptr;
    std::int64_t n = -1;
    // Read-only and without SQLITE_OPEN_CREATE, so checking a missing file fails instead of
    // leaving an empty database behind.
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(raw, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        // Runs on every path, since sqlite3_finalize on a null statement does nothing.
        sqlite3_finalize(st);
    }
    // Closes even after a failed open, because SQLite may hand back a handle that still needs
    // closing; closing a null handle does nothing.
    sqlite3_close(raw);
    return n;
}

// Each Run writes its stderr to its own numbered file, so one command's errors never mix with
// another's.
class Backup : public ServerTest {
protected:
    ChildResult Run(const std::vector<std::string>& args) {
        // runs_ is raised before use, so the first command writes command1.err.
        return RunServerCommand(args, dir_.path() / ("command" + std::to_string(++runs_) + ".err"));
    }
    std::filesystem::path BackupPath() const { return dir_.path() / "backup.db"; }
    int runs_ = 0;
};

// Items are added before, during and after a running backup; the restored list must be one
// consistent snapshot of the acknowledged adds.
TEST_F(Backup, TakenUnderWritesAndRestoredKeepsEveryAcknowledgedItem) {
    RegisterAndLogin("backup");
    const std::int32_t cat = NewCategory("백업");
    ASSERT_GT(cat, 0);
    // Acknowledged adds in the order the server answered them.
    std::vector<std::int32_t> acked;
    // Site names are numbered by how many adds were acknowledged so far, and only an index the
    // server answered positively goes into `acked`.
    const auto add = [&] {
        const std::int32_t idx = NewSite(cat, 0, "site " + std::to_string(acked.size()));
        ASSERT_GT(idx, 0) << "an add failed while the backup ran";
        acked.push_back(idx);
    };
    for (int i = 0; i < 200; ++i)
        add();
    // The 200 adds made before the backup started are the least the restored list may hold.
    const std::size_t ackedBeforeBackup = acked.size();
    std::size_t ackedDuringBackup = 0;
    {
        // The backup runs as a child process while this loop keeps the server writing; every add
        // made before the child ends counts as made during the backup, whether or not the snapshot
        // took it.
        ChildProcess backup({"backup", "--db", DbPath().string(), "--to", BackupPath().string()},
                            dir_.path() / "backup.err");
        while (!backup.Ended()) {
            add();
            ++ackedDuringBackup;
        }
        const ChildResult done = backup.Wait();
        ASSERT_EQ(done.code, 0) << done.err;
        EXPECT_NE(done.out.find("backed up"), std::string::npos) << done.out;
    }
    for (int i = 0; i < 20; ++i)
        add();
    // The live server lost nothing: its list is every acknowledged index, in order.
    const std::vector<std::int32_t> live = Indices(List(cat));
    ASSERT_EQ(live, acked);

    // The backup is one whole database that needs no file beside it.
    EXPECT_EQ(CountRows(BackupPath(), "SELECT count(*) FROM users"), 1);
    // No -wal file beside the copy: the backup stands alone as a single file.
    EXPECT_FALSE(std::filesystem::exists(BackupPath().string() + "-wal"));

    // The server is stopped first because restore refuses while one runs, as the next test shows.
    StopServer();
    const ChildResult restored =
        Run({"restore", "--from", BackupPath().string(), "--db", DbPath().string()});
    ASSERT_EQ(restored.code, 0) << restored.err;
    EXPECT_NE(restored.out.find("kept as"), std::string::npos) << restored.out;
    StartServer();
    ASSERT_EQ(Login("backup", "비밀번호 1234"), "OK");
    UseUser("backup");
    const std::vector<std::int32_t> back = Indices(List(cat));
    // One snapshot: exactly the first adds, every one acknowledged before
    // the backup began among them, none that was never acknowledged.
    ASSERT_GE(back.size(), ackedBeforeBackup) << "adds during the backup: " << ackedDuringBackup;
    // Upper bound: nothing beyond what was acknowledged by the time the backup ended.
    ASSERT_LE(back.size(), ackedBeforeBackup + ackedDuringBackup);
    // The restored list must be a prefix of `acked`: with 200 adds before and 15 during, it holds
    // between 200 and 215 items, equal to the first that many acknowledged indexes.
    EXPECT_TRUE(std::equal(back.begin(), back.end(), acked.begin()));
    // The restored database takes changes as before.
    EXPECT_GT(NewSite(cat, 0, "after the restore"), 0);
}

// A server started directly on port 0 (any free port) with an admin listener; both ports are read
// from the lines it prints.
TEST_F(Backup, RestoreRefusesWhileAServerRunsAndAdminAddressAnswers) {
    RegisterAndLogin("running");
    StopServer();
    // The backup is taken with the server stopped, only to have a valid file to restore from.
    ASSERT_EQ(Run({"backup", "--db", DbPath().string(), "--to", BackupPath().string()}).code, 0);
    ChildProcess server({"--listen", "127.0.0.1:0", "--db", DbPath().string(), "--data",
                         FAVORITE_SERVER_DATA_DIR, "--admin-listen", "127.0.0.1:0"},
                        dir_.path() / "server.err");
    // ReadPort gives the number after the prefix; a positive one means the server is listening.
    ASSERT_GT(server.ReadPort("listening on 127.0.0.1:"), 0);
    const int adminPort = server.ReadPort("admin listening on 127.0.0.1:");
    ASSERT_GT(adminPort, 0);
    {
        // The health check answering 200 shows the server is up, so the refusal below comes from a
        // running server and not from a dead one.
        RawClient client(adminPort);
        client.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(StatusOf(client.ReadAnswer()), 200);
    }
    const ChildResult refused =
        Run({"restore", "--from", BackupPath().string(), "--db", DbPath().string()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("in use"), std::string::npos) << refused.err;
    // Nothing was copied aside or over it.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().find("before-restore"), std::string::npos);
    // SIGTERM must end the server with code 0.
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait().code, 0);
}

// Exit code 1 is a refusal at run time, 2 a mistake in the arguments (a missing or repeated
// option); each case must also name its reason on stderr.
TEST_F(Backup, RefusesWhatIsNoBackupAndLeavesTheDatabase) {
    RegisterAndLogin("keeps");
    StopServer();
    const std::filesystem::path garbage = dir_.path() / "garbage.db";
    // A text file, which SQLite cannot open as a database.
    std::ofstream(garbage) << "not a database at all";
    const std::filesystem::path foreign = dir_.path() / "foreign.db";
    {
        sqlite3* raw = nullptr;
        // A real SQLite file, but one holding only a `notes` table, so it is refused for its
        // tables.
        sqlite3_open(foreign.c_str(), &raw);
        sqlite3_exec(raw, "CREATE TABLE notes (x TEXT)", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"restore", "--from", garbage.string(), "--db", DbPath().string()}, 1, "no SQLite"},
        {{"restore", "--from", foreign.string(), "--db", DbPath().string()}, 1, "tables"},
        {{"restore", "--from", (dir_.path() / "missing.db").string(), "--db", DbPath().string()},
         1,
         "no backup"},
        {{"restore", "--from", DbPath().string(), "--db", DbPath().string()}, 1, "same file"},
        {{"restore", "--db", DbPath().string()}, 2, "--from"},
        {{"backup", "--db", (dir_.path() / "missing.db").string(), "--to",
          (dir_.path() / "out.db").string()},
         1,
         "no database"},
        {{"backup", "--db", DbPath().string()}, 2, "--to"},
        {{"backup", "--db", DbPath().string(), "--to", "x", "--to", "y"}, 2, "twice"},
        {{"backup", "--db", "postgresql://localhost/x", "--to", "x"}, 1, "pg_dump"},
        {{"restore", "--db", "postgresql://localhost/x", "--from", garbage.string()},
         1,
         "pg_restore"},
    };
    for (const auto& c : cases) {
        const ChildResult result = Run(c.args);
        // c.args.back() tells the failing case apart in the message.
        EXPECT_EQ(result.code, c.code) << c.args.back() << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
    // A backup of a missing database created no output file.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out.db"));
    // After every refusal the database still holds its single user, and the login below still
    // works.
    EXPECT_EQ(CountRows(DbPath(), "SELECT count(*) FROM users"), 1);
    StartServer();
    EXPECT_EQ(Login("keeps", "비밀번호 1234"), "OK");
}

// PostgreSQL is backed up with its own tools; a dump restored into a new
// database serves the very same lists.
class PgBackup : public ServerTest {
protected:
    // Runs these tests against PostgreSQL storage instead of SQLite.
    Backend StorageBackend() const override { return Backend::Postgres; }

    // Looks for the tool in FAVORITE_PG_BIN, then in two fixed folders; an unset variable becomes
    // an empty folder and is skipped. Returns an empty string when no folder has it, which makes
    // the test skip.
    static std::string Tool(const char* name) {
        const char* bin = std::getenv("FAVORITE_PG_BIN");
        for (const std::string folder :
             {std::string(bin != nullptr ? bin : ""), std::string("/usr/lib/postgresql/15/bin"),
              std::string("/usr/bin")}) {
            if (folder.empty())
                continue;
            const std::filesystem::path tool = std::filesystem::path(folder) / name;
            if (std::filesystem::exists(tool))
                return tool.string();
        }
        return {};
    }
};

TEST_F(PgBackup, DumpedAndRestoredDatabaseServesTheSameLists) {
    const std::string dump = Tool("pg_dump");
    const std::string restore = Tool("pg_restore");
    if (dump.empty() || restore.empty())
        GTEST_SKIP() << "pg_dump or pg_restore is missing (Debian: postgresql-client)";
    RegisterAndLogin("dumped");
    const std::int32_t cat = NewCategory("덤프");
    const std::int32_t folder = NewFolder(cat, 0, "폴더");
    NewSite(cat, folder, "안쪽");
    NewSite(cat, 0, "바깥");
    // The category list and raw list taken before the dump are compared byte for byte after the
    // restore.
    const std::string categories = Call(Op::GetCategoryList, {});
    const std::string list = RawList(cat);
    ASSERT_TRUE(list.starts_with("START")) << list;

    const std::filesystem::path file = dir_.path() / "favorite.dump";
    // Custom format is what pg_restore reads; the URI is in single quotes for the shell.
    const std::string dumpCommand =
        dump + " --format=custom --file=" + file.string() + " '" + pg_->uri() + "'";
    ASSERT_EQ(std::system(dumpCommand.c_str()), 0) << dumpCommand;
    // The server is stopped before the database it uses is replaced.
    StopServer();
    auto restored = std::make_unique<ThrowawayPgDatabase>(TestPgUri());
    const std::string restoreCommand =
        restore + " --no-owner --exit-on-error --dbname='" + restored->uri() + "' " + file.string();
    ASSERT_EQ(std::system(restoreCommand.c_str()), 0) << restoreCommand;
    // Replacing pg_ makes StartServer use the restored database.
    pg_ = std::move(restored);
    StartServer();
    ASSERT_EQ(Login("dumped", "비밀번호 1234"), "OK");
    UseUser("dumped");
    EXPECT_EQ(Call(Op::GetCategoryList, {}), categories);
    EXPECT_EQ(RawList(cat), list);
    EXPECT_EQ(Outline(cat), "폴더[안쪽] 바깥");
    // Indexes go on after the restored ones, never reusing one.
    EXPECT_GT(NewSite(cat, 0, "새 항목"), folder);
}

}  // namespace
}  // namespace fav::server::testing
