#pragma once

#include <cstdint>
#include <filesystem>

namespace fav::server {

struct CopiedDatabase {
    std::uint64_t bytes = 0;
    std::uint64_t users = 0;
    std::uint64_t items = 0;
};

// Copies the SQLite database `db` into the new file `to` with SQLite's
// online backup API, in one read transaction: a consistent snapshot of every
// change committed before it began, while a server goes on reading and
// writing the database (WAL: the copy holds up no writer). The copy is
// written beside `to`, checked, synced and renamed over it, so `to` is
// never a half copy. Throws DbError with a message for the operator.
CopiedDatabase BackupSqlite(const std::filesystem::path& db, const std::filesystem::path& to);

// Puts the copy `from` in place of the database `db`, which no server may
// be using (the caller holds its DatabaseFileLock): checks that `from` is a
// whole database of this service, keeps the current `db` (when it has any
// data) as `keptAs`, then copies `from` into `db` through SQLite, so its
// log and shared-memory files stay consistent with it. Throws DbError with a
// message for the operator; `db` is unchanged then.
CopiedDatabase RestoreSqlite(const std::filesystem::path& from, const std::filesystem::path& db,
                             const std::filesystem::path& keptAs);

}  // namespace fav::server
