/*
 * Keeps login sessions in a SQLite table on a Db connection of its own, every method holding
 * mutex_ for the whole of its database work. Only the hash of a token is stored, so Check, End and
 * EndSessionsOf hash the token they are given before they look it up. A session is live while both
 * now − last_used and now − created stay below their allowances. Check deletes an expired row it
 * finds, SessionsOf, EndSessionByHandle and LiveCount filter expired rows out in SQL, and
 * PurgeExpired deletes them in bulk at construction and on every kPurgeEvery-th Start. Times are
 * wall-clock milliseconds since the epoch.
 */
#include "server/storage/sqlite/sqlite_session_store.h"

#include <chrono>

namespace fav::server {
namespace {

// Every so many starts, the sessions past their end are deleted.
constexpr unsigned kPurgeEvery = 256;

// Wall-clock time is used because the stored times have to stay meaningful across restarts. If the
// clock is set back, sessions last longer.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SqliteSessionStore::SqliteSessionStore(const std::filesystem::path& path, SessionPolicy policy)
    : policy_(policy), db_(path) {
    // Taken even during construction, because PurgeExpired expects mutex_ to be held.
    const std::lock_guard lock(mutex_);
    db_.Exec(R"(
        CREATE TABLE IF NOT EXISTS sessions (
            token_hash TEXT PRIMARY KEY,
            name       TEXT NOT NULL,
            created    INTEGER NOT NULL,
            last_used  INTEGER NOT NULL,
            address    TEXT NOT NULL
        );
        CREATE INDEX IF NOT EXISTS sessions_by_name ON sessions (name, created);
    )");
    // What the client said it is came later; older rows have "".
    Statement& columns =
        db_.Prepare("SELECT 1 FROM pragma_table_info('sessions') WHERE name = 'client'");
    // A table made before the client column existed gets the column added here, with '' filled
    // into its existing rows.
    const bool hasClient = columns.Step();
    columns.Reset();
    if (!hasClient)
        db_.Exec("ALTER TABLE sessions ADD COLUMN client TEXT NOT NULL DEFAULT ''");
    // Sessions that expired while the server was down are removed at start.
    PurgeExpired(NowMs());
}

void SqliteSessionStore::PurgeExpired(std::int64_t now) {
    // A row at exactly the cutoff counts as expired, matching Check's >= test. For example, with
    // an idle allowance of 1,800,000 ms and now = 10,000,000, a row last used at 8,200,000 is
    // deleted.
    db_.Prepare("DELETE FROM sessions WHERE last_used <= ?1 OR created <= ?2")
        .Bind(1, now - static_cast<std::int64_t>(IdleAllowance(policy_).count()))
        .Bind(2, now - static_cast<std::int64_t>(policy_.lifetime.count()))
        .Run();
}

std::string SqliteSessionStore::Start(const std::string& user, const std::string& address,
                                      const std::string& client) {
    // The token is made and hashed before the lock is taken, which keeps that work out of the
    // critical section. Only the hash is stored, and the plain token is returned to the caller.
    std::string token = NewSessionToken();
    const std::string hash = SessionTokenHash(token);
    const std::lock_guard lock(mutex_);
    const std::int64_t now = NowMs();
    // Insert, per-user trim and purge commit together, so the user is never seen over perUser
    // sessions.
    Transaction transaction(db_);
    db_.Prepare(
           "INSERT INTO sessions (token_hash, name, created, last_used, address, client) "
           "VALUES (?1, ?2, ?3, ?3, ?4, ?5)")
        .Bind(1, hash)
        .Bind(2, user)
        .Bind(3, now)
        .Bind(4, address)
        .Bind(5, SessionClientText(client))
        .Run();
    // The user's newest sessions stay; a session a stranger cannot see
    // otherwise never ends before its time.
    db_.Prepare(
           "DELETE FROM sessions WHERE name = ?1 AND token_hash NOT IN (SELECT token_hash FROM "
           "sessions WHERE name = ?1 ORDER BY created DESC, rowid DESC LIMIT ?2)")
        .Bind(1, user)
        .Bind(2, static_cast<std::int64_t>(policy_.perUser))
        .Run();
    // starts_ is only changed under mutex_. Every 256th Start also purges the whole table inside
    // the same transaction.
    if (++starts_ % kPurgeEvery == 0)
        PurgeExpired(now);
    transaction.Commit();
    return token;
}

bool SqliteSessionStore::Check(std::string_view token, const std::string& user) {
    // A string that is not shaped like a token is refused before hashing and before the lock.
    if (!IsSessionTokenForm(token))
        return false;
    const std::string hash = SessionTokenHash(token);
    const std::lock_guard lock(mutex_);
    const std::int64_t now = NowMs();
    Statement& find =
        db_.Prepare("SELECT name, created, last_used FROM sessions WHERE token_hash = ?1");
    find.Bind(1, hash);
    if (!find.Step())
        return false;
    const bool sameUser = find.Text(0) == user;
    const std::int64_t created = find.Int(1);
    const std::int64_t lastUsed = find.Int(2);
    // The statement is reset before any other statement runs, so the lookup holds no read snapshot
    // open during the DELETE or UPDATE.
    find.Reset();
    if (!sameUser)
        return false;  // another user's session proves nothing for this one
    // Same rule as the SQL filters: a session is live only while both differences are below their
    // limits. An expired row found here is deleted on the spot, outside any explicit transaction.
    if (now - lastUsed >= IdleAllowance(policy_).count() ||
        now - created >= policy_.lifetime.count()) {
        db_.Prepare("DELETE FROM sessions WHERE token_hash = ?1").Bind(1, hash).Run();
        return false;
    }
    // last_used is written only once TouchInterval has passed since the last write, so frequent
    // checks do not each cost a write.
    if (now - lastUsed >= TouchInterval(policy_).count()) {
        db_.Prepare("UPDATE sessions SET last_used = ?2 WHERE token_hash = ?1")
            .Bind(1, hash)
            .Bind(2, now)
            .Run();
    }
    return true;
}

void SqliteSessionStore::End(std::string_view token) {
    // An unknown or malformed token ends nothing and reports nothing.
    if (!IsSessionTokenForm(token))
        return;
    const std::string hash = SessionTokenHash(token);
    const std::lock_guard lock(mutex_);
    db_.Prepare("DELETE FROM sessions WHERE token_hash = ?1").Bind(1, hash).Run();
}

std::vector<SessionInfo> SqliteSessionStore::SessionsOf(const std::string& user,
                                                        std::string_view currentToken) {
    // With no usable current token the hash stays empty, so no row is marked as the current one.
    const std::string currentHash =
        IsSessionTokenForm(currentToken) ? SessionTokenHash(currentToken) : std::string();
    const std::lock_guard lock(mutex_);
    const std::int64_t now = NowMs();
    Statement& st = db_.Prepare(
        "SELECT token_hash, created, last_used, address, client FROM sessions "
        "WHERE name = ?1 AND last_used > ?2 AND created > ?3 ORDER BY created, rowid");
    st.Bind(1, user)
        .Bind(2, now - static_cast<std::int64_t>(IdleAllowance(policy_).count()))
        .Bind(3, now - static_cast<std::int64_t>(policy_.lifetime.count()));
    std::vector<SessionInfo> sessions;
    while (st.Step()) {
        const std::string_view hash = st.Text(0);
        // The text views are copied into strings before the next Step invalidates them. The hash
        // itself is never returned, only the handle made from it.
        sessions.push_back({SessionHandle(hash), st.Int(1), st.Int(2), std::string(st.Text(3)),
                            std::string(st.Text(4)), hash == currentHash});
    }
    return sessions;
}

std::size_t SqliteSessionStore::EndSessionsOf(const std::string& user, std::string_view keepToken) {
    // A hash of no token when nothing is kept: it matches no row.
    const std::string keepHash =
        IsSessionTokenForm(keepToken) ? SessionTokenHash(keepToken) : std::string();
    const std::lock_guard lock(mutex_);
    Statement& st = db_.Prepare(
        "DELETE FROM sessions WHERE name = ?1 AND token_hash <> ?2 RETURNING token_hash");
    st.Bind(1, user).Bind(2, keepHash);
    std::size_t ended = 0;
    // Each Step yields one deleted row, so ended is the number removed, and Step returns false
    // once the delete is done.
    while (st.Step())
        ++ended;
    return ended;
}

bool SqliteSessionStore::EndSessionByHandle(const std::string& user, std::string_view handle) {
    const std::lock_guard lock(mutex_);
    const std::int64_t now = NowMs();
    // A user has a few sessions at most (perUser): their handles are made
    // here rather than kept.
    Statement& find = db_.Prepare(
        "SELECT token_hash FROM sessions WHERE name = ?1 AND last_used > ?2 AND created > ?3");
    find.Bind(1, user)
        .Bind(2, now - static_cast<std::int64_t>(IdleAllowance(policy_).count()))
        .Bind(3, now - static_cast<std::int64_t>(policy_.lifetime.count()));
    std::string found;
    // Only live sessions are scanned, and each row's handle is computed until the first match. An
    // expired session cannot be ended this way, but it is purged anyway.
    while (found.empty() && find.Step()) {
        if (SessionHandle(find.Text(0)) == handle)
            found = std::string(find.Text(0));
    }
    // The scan may stop before DONE, so the statement is reset before the DELETE runs.
    find.Reset();
    if (found.empty())
        return false;
    db_.Prepare("DELETE FROM sessions WHERE token_hash = ?1").Bind(1, found).Run();
    return true;
}

}  // namespace fav::server

namespace fav::server {

std::uint64_t SqliteSessionStore::LiveCount() {
    const std::lock_guard lock(mutex_);
    const std::int64_t now = NowMs();
    Statement& count =
        db_.Prepare("SELECT count(*) FROM sessions WHERE last_used > ?1 AND created > ?2");
    count.Bind(1, now - static_cast<std::int64_t>(IdleAllowance(policy_).count()))
        .Bind(2, now - static_cast<std::int64_t>(policy_.lifetime.count()));
    // count(*) always yields one row, and the 0 for a missing row only guards the form.
    const std::uint64_t live = count.Step() ? static_cast<std::uint64_t>(count.Int(0)) : 0;
    count.Reset();
    return live;
}

}  // namespace fav::server
