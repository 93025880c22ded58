#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/storage/db_error.h"

namespace fav::server {

class Db;

// One prepared statement, kept by Db and reused; Bind* and Step as usual.
// Reset (bindings cleared) every time Db::Prepare hands it out.
class Statement final {
public:
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, const void* blob, std::size_t size);
    // True while a row is available; false when done.
    bool Step();
    // Runs a statement that returns no row.
    void Run();

    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string_view Text(int column) const;
    std::string Blob(int column) const;
    // Ends a query read only in part, so it holds no read snapshot open.
    void Reset();

private:
    sqlite3_stmt* stmt_;
};

// Who makes a connection's commits durable.
enum class CommitSync {
    // synchronous=FULL: COMMIT returns once the log is on disk.
    EachCommit,
    // synchronous=NORMAL: COMMIT returns once the log is written, and the
    // caller syncs the log (GroupCommit) before it tells anyone "stored".
    ByCaller,
};

class Db final {
public:
    // Opens (creating when missing) in WAL mode.
    explicit Db(const std::filesystem::path& path, CommitSync sync = CommitSync::EachCommit);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void Exec(const char* sql);
    // The cached statement for this SQL text (keyed by the pointer: pass
    // string literals), reset and with its bindings cleared.
    Statement& Prepare(const char* sql);
    std::int64_t LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
    [[noreturn]] void Fail(const char* what) const;

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, std::unique_ptr<Statement>> statements_;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless Commit()
// succeeded. Commit returns once SQLite has written the commit, durable or
// not as the connection's CommitSync says.
class Transaction final {
public:
    explicit Transaction(Db& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Db& db_;
    bool done_ = false;
};

}  // namespace fav::server
