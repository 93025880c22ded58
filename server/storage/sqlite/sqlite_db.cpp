/*
 * Wraps the SQLite C API in three RAII types. Statement owns one prepared statement and turns
 * failed binds and steps into DbError. Db owns one connection, switches it to WAL with the chosen
 * synchronous level at construction, and caches one Statement per SQL text pointer, resetting it
 * on every Prepare. Transaction runs BEGIN IMMEDIATE on a Db and rolls back on destruction unless
 * Commit succeeded. A Statement handed out by Prepare stays owned by the Db and must not outlive
 * it.
 */
#include "server/storage/sqlite/sqlite_db.h"

namespace fav::server {

Statement& Statement::Bind(int index, std::int64_t value) {
    // A failed bind, such as an index outside the statement's parameters, throws. Every Bind
    // returns *this so that binds can be chained.
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        throw DbError("bind failed");
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes right away, so the viewed text may go away
    // before Step runs.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        throw DbError("bind failed");
    }
    return *this;
}

Statement& Statement::Bind(int index, const void* blob, std::size_t size) {
    if (sqlite3_bind_blob(stmt_, index, blob, static_cast<int>(size), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        throw DbError("bind failed");
    }
    return *this;
}

// ROW and DONE are the only results that return. The error text is read before sqlite3_reset, and
// the reset leaves the cached statement reusable by its next user.
bool Statement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const std::string message = sqlite3_errmsg(sqlite3_db_handle(stmt_));
    sqlite3_reset(stmt_);
    throw DbError("sqlite: " + message);
}

// Steps until DONE, so every row of a RETURNING clause is consumed and the change finishes.
void Statement::Run() {
    while (Step()) {
    }
}

// The view points into SQLite's memory. It stays valid only until the next Step, Reset or column
// conversion on this statement, so callers copy it into a std::string when they need it longer. A
// NULL column gives an empty view.
std::string_view Statement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (text == nullptr)
        return {};
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

// Unlike Text this copies the bytes, so the result outlives the row. Both a NULL and a zero-length
// blob give an empty string.
std::string Statement::Blob(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0)
        return {};
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

// Clearing the bindings makes every unbound parameter NULL, so a value from an earlier use can
// never leak into the next one.
void Statement::Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Db::Db(const std::filesystem::path& path, CommitSync sync) {
    const int rc =
        sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // On most open failures SQLite still returns a handle that carries the message and has to
        // be closed. It returns no handle only when memory ran out.
        const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError("cannot open database " + path.string() + ": " + message);
    }
    // Lock waits are retried for up to 5 s. Extended result codes give more specific errors from
    // then on.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
    try {
        // WAL: readers never block the writer. FULL: a COMMIT returns only
        // once the WAL is synced, so an "OK" survives a crash or power loss;
        // NORMAL leaves that sync to the caller, who shares one among the
        // commits of several changes. Either way the database stays intact.
        Statement& mode = Prepare("PRAGMA journal_mode=WAL");
        if (!mode.Step() || mode.Text(0) != "wal")
            throw DbError("the database refuses WAL mode");
        mode.Reset();
        Exec(sync == CommitSync::EachCommit ? "PRAGMA synchronous=FULL"
                                            : "PRAGMA synchronous=NORMAL");
        Exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        // The cached statements are finalized before the close. sqlite3_close refuses to close a
        // connection that still has unfinalized statements.
        statements_.clear();
        sqlite3_close(db_);
        throw;
    }
}

// Same order as the constructor's failure path: statements first, then the connection.
Db::~Db() {
    statements_.clear();
    sqlite3_close(db_);
}

void Db::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw DbError("sqlite: " + message);
    }
}

// The cache key is the pointer, not the text. Two equal strings at different addresses get two
// statements, and a pointer to a temporary buffer could later match different SQL. PERSISTENT
// tells SQLite the statement will be reused many times.
Statement& Db::Prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK) {
            Fail("prepare");
        }
        it = statements_.emplace(sql, std::make_unique<Statement>(stmt)).first;
    }
    // Every caller gets the statement reset and with its bindings cleared, even when an earlier
    // user left it part-way through its rows.
    it->second->Reset();
    return *it->second;
}

void Db::Fail(const char* what) const {
    throw DbError(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_));
}

Transaction::Transaction(Db& db) : db_(db) {
    // IMMEDIATE takes the write lock at BEGIN, so a busy database makes the wait or the failure
    // happen here rather than at the first write.
    db_.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // A destructor must not throw, so a failed ROLLBACK is swallowed. SQLite ends a transaction
    // whose rollback fails on its own.
    if (!done_) {
        try {
            db_.Exec("ROLLBACK");
        } catch (const DbError&) {
            // Nothing more can be done; the failed transaction is not kept.
        }
    }
}

void Transaction::Commit() {
    // done_ is set only after COMMIT succeeds. If COMMIT throws, the destructor still tries a
    // rollback.
    db_.Exec("COMMIT");
    done_ = true;
}

}  // namespace fav::server
