/*
 * Makes and restores whole copies of the server's SQLite file through SQLite's online backup API.
 * BackupSqlite opens the live file read-only and copies it into a sibling named with ".partial".
 * It switches that copy to a rollback journal and runs Check on it, then syncs it, renames it over
 * the target and syncs the directory. On any failure the partial file and its side files are
 * deleted. RestoreSqlite checks the backup first, saves the current database with BackupSqlite
 * when asked to, then copies the backup into the live path and checkpoints its log. Every step
 * throws DbError with the path in its message.
 */
#include "server/storage/sqlite/sqlite_backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <system_error>

#include "server/storage/db_error.h"
#include "system/unique_fd.h"

namespace fav::server {
namespace {

// Deleter for DbHandle. sqlite3_close_v2 frees the handle even while statements are still open, so
// a handle dropped during unwinding is still released.
struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

// Long enough for a server's checkpoint or a burst of its commits.
constexpr int kBusyMs = 10000;

DbHandle Open(const std::filesystem::path& path, int flags) {
    sqlite3* raw = nullptr;
    // NOMUTEX is set because each handle made here is used by one thread only. The handle is
    // wrapped before rc is checked because SQLite can return a handle even when opening fails, and
    // that handle still has to be closed. raw is null only when SQLite had no memory for it, which
    // is why sqlite3_errstr(rc) is the fallback message.
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
        throw DbError("cannot open " + path.string() + ": " +
                      (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    }
    // Makes a locked file be retried for up to kBusyMs milliseconds, instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, kBusyMs);
    return db;
}

std::int64_t Single(sqlite3* db, const char* sql, const std::filesystem::path& path) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        throw DbError(path.string() + ": " + sqlite3_errmsg(db));
    // Finalizes the statement on every exit, including the throw after sqlite3_step.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, &sqlite3_finalize);
    if (sqlite3_step(raw) != SQLITE_ROW)
        throw DbError(path.string() + ": " + sqlite3_errmsg(db));
    return sqlite3_column_int64(raw, 0);
}

// Throws unless `db` is whole and holds this service's tables.
CopiedDatabase Check(sqlite3* db, const std::filesystem::path& path) {
    // A file that is not a database already fails here or at the first step. Damage inside a real
    // database shows in the text of the first row.
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &raw, nullptr) != SQLITE_OK)
        throw DbError(path.string() + " is no SQLite database: " + sqlite3_errmsg(db));
    {
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw,
                                                                              &sqlite3_finalize);
        if (sqlite3_step(raw) != SQLITE_ROW)
            throw DbError(path.string() + " is no SQLite database: " + sqlite3_errmsg(db));
        const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        // quick_check answers with the single row "ok" when it finds nothing wrong. Otherwise its
        // first row describes the first problem it found, and that text goes into the message.
        if (first == nullptr || std::string(first) != "ok") {
            throw DbError(path.string() + " is damaged: " +
                          (first != nullptr ? first : "no answer from the check"));
        }
    }
    // All three table names must be present. Any other SQLite file, or one holding only some of
    // the tables, is refused before the counts below would fail on a missing table.
    if (Single(db,
               "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('users', "
               "'categories', 'items')",
               path) != 3) {
        throw DbError(path.string() + " is no favorite-server database (its tables are missing)");
    }
    CopiedDatabase figures;
    figures.users = static_cast<std::uint64_t>(Single(db, "SELECT count(*) FROM users", path));
    figures.items = static_cast<std::uint64_t>(Single(db, "SELECT count(*) FROM items", path));
    // The file's size in bytes. For example, 250 pages of 4096 bytes report 1,024,000.
    figures.bytes = static_cast<std::uint64_t>(
        Single(db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size", path));
    return figures;
}

// Copies all of `from` into `to` in one step: one read transaction on the
// source, so the copy is one snapshot, and a writer on the source (WAL)
// neither waits for it nor restarts it.
void Copy(sqlite3* from, sqlite3* to, const std::filesystem::path& fromPath) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (backup == nullptr)
        throw DbError("cannot copy " + fromPath.string() + ": " + sqlite3_errmsg(to));
    int rc = SQLITE_OK;
    do {
        // A page count of -1 copies every remaining page in one step. BUSY or LOCKED means a lock
        // could not be had, so the step is retried every 50 ms. The loop ends on SQLITE_DONE or on
        // any other error code.
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(50);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Releases the backup object and its locks on both handles whatever the outcome. The result of
    // the last step stays in rc.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        throw DbError("cannot copy " + fromPath.string() + ": " + sqlite3_errstr(rc) + " (" +
                      sqlite3_errmsg(to) + ")");
    }
}

void SyncFile(const std::filesystem::path& path) {
    // Also used on a directory. Opening it read-only and calling fsync makes a rename inside it
    // durable.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::fsync(fd.Get()) != 0)
        throw DbError("cannot sync " + path.string());
}

// The error_code overload of remove does not throw, so a side file that was never made costs
// nothing.
void RemoveSideFiles(const std::filesystem::path& path) {
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        std::filesystem::remove(path.string() + suffix, ec);  // missing is fine
}

}  // namespace

CopiedDatabase BackupSqlite(const std::filesystem::path& db, const std::filesystem::path& to) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(db, ec))
        throw DbError("there is no database at " + db.string());
    // Read-only, so a backup can never write to the live database.
    const DbHandle source = Open(db, SQLITE_OPEN_READONLY);
    std::filesystem::path partial = to;
    partial += ".partial";
    // A partial copy left by an earlier failed run is removed with its journal and log. The new
    // copy then starts in an empty file.
    std::filesystem::remove(partial, ec);
    RemoveSideFiles(partial);
    CopiedDatabase figures;
    try {
        {
            // The inner scope closes the target before it is synced. Once closed, every page is in
            // the file and no journal beside it is still needed.
            const DbHandle target = Open(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            Copy(source.get(), target.get(), db);
            // One file that needs nothing beside it: a rollback journal
            // instead of the source's log.
            sqlite3_exec(target.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
            figures = Check(target.get(), partial);
        }
        // Order matters here. The data is synced before the rename, so the new name never points
        // at unsynced pages, and the directory is synced afterwards so the rename itself survives
        // a crash.
        SyncFile(partial);
        std::filesystem::rename(partial, to);
        SyncFile(to.has_parent_path() ? to.parent_path() : std::filesystem::path("."));
    } catch (...) {
        // `to` is only ever replaced by the rename, so on failure only the partial file and its
        // side files need removing.
        std::filesystem::remove(partial, ec);
        RemoveSideFiles(partial);
        throw;
    }
    return figures;
}

CopiedDatabase RestoreSqlite(const std::filesystem::path& from, const std::filesystem::path& db,
                             const std::filesystem::path& keptAs) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(from, ec))
        throw DbError("there is no backup at " + from.string());
    // The backup is checked before the live database is opened, so a damaged or foreign file is
    // refused before anything is touched.
    const DbHandle copy = Open(from, SQLITE_OPEN_READONLY);
    const CopiedDatabase figures = Check(copy.get(), from);
    const DbHandle target = Open(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // An empty keptAs skips keeping a copy. A database without a single schema object, such as the
    // new empty file Open has just created, has nothing worth keeping.
    if (!keptAs.empty() && Single(target.get(), "SELECT count(*) FROM sqlite_master", db) > 0)
        BackupSqlite(db, keptAs);
    // The copy goes through the target's own connection, so SQLite replaces the pages under its
    // normal locking rather than overwriting the file directly.
    Copy(copy.get(), target.get(), from);
    // The copy came with the backup's rollback journal mode; the server
    // sets WAL again when it opens the database.
    if (sqlite3_exec(target.get(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        throw DbError("cannot write " + db.string() + ": " + sqlite3_errmsg(target.get()));
    }
    return figures;
}

}  // namespace fav::server
