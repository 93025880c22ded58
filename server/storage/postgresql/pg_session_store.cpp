/*
 * Keeps login sessions in the PostgreSQL sessions table that every server process on the database
 * shares, and remembers recent positive checks in this process so a burst of checks costs one
 * round trip. The constructor creates the table and purges once; Start inserts a session and trims
 * the user's oldest ones; Check looks in the memory, then asks the database and remembers a live
 * answer. Every way of ending sessions erases memory entries and bumps ends_ under mutex_, which
 * Check compares around its query so an answer read before an end is not kept. Session ages are
 * measured on the database's clock_timestamp(), while the memory's ages use steady_clock.
 */
#include "server/storage/postgresql/pg_session_store.h"

#include "server/storage/favorite_store.h"

namespace fav::server {
namespace {

// Every so many starts, the sessions past their end are deleted.
constexpr unsigned kPurgeEvery = 256;
// Sessions remembered as checked, at most; beyond, the memory starts over.
constexpr std::size_t kMaxRemembered = 100000;

// The count goes into the queries as $n::float8 times interval '1 millisecond', so a 30-minute
// allowance is passed as 1800000.
std::int64_t Ms(std::chrono::milliseconds duration) {
    return static_cast<std::int64_t>(duration.count());
}

}  // namespace

PgSessionStore::PgSessionStore(std::shared_ptr<PgPool> pool, SessionPolicy policy)
    : pool_(std::move(pool)), policy_(policy) {
    // Run needs a value from the callback, hence the returned 0; the whole script runs on one
    // connection before any other method can use the table.
    pool_->Run([](PgConnection& c) {
        // One implicit transaction; the lock keeps processes that start
        // together from creating the table twice.
        c.Script(
            "SELECT pg_advisory_xact_lock(7346211);"
            "CREATE TABLE IF NOT EXISTS sessions ("
            "  token_hash text PRIMARY KEY,"
            "  name       text NOT NULL,"
            "  created    timestamptz NOT NULL,"
            "  last_used  timestamptz NOT NULL,"
            "  address    text NOT NULL);"
            "CREATE INDEX IF NOT EXISTS sessions_by_name ON sessions (name, created);"
            // What the client said it is came later; older rows have "".
            "ALTER TABLE sessions ADD COLUMN IF NOT EXISTS client text NOT NULL DEFAULT '';");
        return 0;
    });
    // Rows of sessions that ran out while no process was running are dropped here instead of
    // waiting for the 256th Start.
    PurgeExpired();
}

// Deletes a row once either bound is reached: idle for IdleAllowance or older than the lifetime.
// These are the same bounds under which Check, SessionsOf and LiveCount count a row as live, so no
// live session is removed.
void PgSessionStore::PurgeExpired() {
    pool_->Run([&](PgConnection& c) {
        c.Write(
            "DELETE FROM sessions WHERE last_used <= clock_timestamp() - $1::float8 * interval "
            "'1 millisecond' OR created <= clock_timestamp() - $2::float8 * interval "
            "'1 millisecond'",
            {Ms(IdleAllowance(policy_)), Ms(policy_.lifetime)});
        return 0;
    });
}

std::string PgSessionStore::Start(const std::string& user, const std::string& address,
                                  const std::string& client) {
    // Only the hash is stored; the token itself leaves this process solely as the return value.
    std::string token = NewSessionToken();
    const std::string hash = SessionTokenHash(token);
    // The DELETE's subquery reads the table as it was before the statement, so it does not see the
    // new row; the new row is therefore spared by the NOT IN added clause. With perUser 3 and
    // sessions A, B, C (oldest first), B and C are kept with the new D, and A is deleted. With
    // perUser 0 or 1, GREATEST gives 0 and only the new session stays.
    pool_->Run([&](PgConnection& c) {
        // One statement: the new session in, the user's oldest beyond the
        // bound out.
        c.Write(
            "WITH added AS (INSERT INTO sessions (token_hash, name, created, last_used, address, "
            "  client) VALUES ($1, $2, clock_timestamp(), clock_timestamp(), $3, $5) "
            "  RETURNING token_hash) "
            "DELETE FROM sessions WHERE name = $2 AND token_hash NOT IN ("
            "  SELECT token_hash FROM sessions WHERE name = $2 ORDER BY created DESC "
            "  LIMIT GREATEST($4::bigint - 1, 0)) AND token_hash NOT IN (SELECT token_hash FROM "
            "added)",
            {hash, user, address, static_cast<std::int64_t>(policy_.perUser),
             SessionClientText(client)});
        return 0;
    });
    // starts_ is atomic, so concurrent Starts each get a distinct count and exactly one of every
    // 256 purges.
    if (++starts_ % kPurgeEvery == 0)
        PurgeExpired();
    return token;
}

bool PgSessionStore::Check(std::string_view token, const std::string& user) {
    // A token of the wrong form is refused without touching the memory or the database.
    if (!IsSessionTokenForm(token))
        return false;
    const std::string hash = SessionTokenHash(token);
    const Clock::time_point now = Clock::now();
    {
        const std::lock_guard lock(mutex_);
        // A remembered answer counts only for the same user and while younger than recheckAfter;
        // with recheckAfter 5 s, a check remembered 3 s ago answers true, and one remembered 6 s
        // ago goes to the database.
        const auto it = checked_.find(hash);
        if (it != checked_.end() && it->second.user == user &&
            now - it->second.at < policy_.recheckAfter) {
            return true;
        }
    }
    // An End of this token while the database is asked must not be undone
    // by remembering the answer read before it.
    std::uint64_t endsBefore = 0;
    {
        const std::lock_guard lock(mutex_);
        // The number of ends seen before the query; if it differs afterwards, an end happened
        // while the database was asked.
        endsBefore = ends_;
    }
    ++databaseChecks_;
    // The s part yields no row for an unknown hash, which makes the result empty and the answer
    // false. The t part writes last_used only when the session is live and its last use is older
    // than the touch interval, so most checks only read. A row of another user reads as not live.
    const bool live = pool_->Run([&](PgConnection& c) {
        // One round trip: whether the session is the user's and live, and
        // its last use noted when that is older than the touch interval.
        const PgResult result = c.Write(
            "WITH s AS (SELECT name = $2 AND last_used > clock_timestamp() - $3::float8 * "
            "  interval '1 millisecond' AND created > clock_timestamp() - $4::float8 * "
            "  interval '1 millisecond' AS live, last_used <= clock_timestamp() - $5::float8 * "
            "  interval '1 millisecond' AS stale FROM sessions WHERE token_hash = $1), "
            "t AS (UPDATE sessions SET last_used = clock_timestamp() WHERE token_hash = $1 "
            "  AND EXISTS (SELECT 1 FROM s WHERE live AND stale) RETURNING 1) "
            "SELECT live FROM s",
            {hash, user, Ms(IdleAllowance(policy_)), Ms(policy_.lifetime),
             Ms(TouchInterval(policy_))});
        return !result.Empty() && result.Bool(0, 0);
    });
    if (afterLookUp_)
        afterLookUp_();
    const std::lock_guard lock(mutex_);
    // A refused token is also dropped from the memory, so an entry left from an earlier live
    // answer cannot answer true again.
    if (!live) {
        checked_.erase(hash);
        return false;
    }
    if (ends_ != endsBefore)
        return true;  // live when read; not remembered, so the end counts from now on
    // The memory is bounded by starting over: after clearing, checks go to the database until it
    // fills again.
    if (checked_.size() >= kMaxRemembered)
        checked_.clear();
    checked_[hash] = Checked{user, now};
    return true;
}

// The memory entry goes and ends_ grows before the row is deleted, so a check already under way
// does not remember the session as live.
void PgSessionStore::End(std::string_view token) {
    if (!IsSessionTokenForm(token))
        return;
    const std::string hash = SessionTokenHash(token);
    {
        const std::lock_guard lock(mutex_);
        checked_.erase(hash);
        ++ends_;
    }
    pool_->Run([&](PgConnection& c) {
        c.Write("DELETE FROM sessions WHERE token_hash = $1", {hash});
        return 0;
    });
}

// Walks the whole memory, since it is keyed by hash, not by user; entries of other users and
// keepHash stay.
void PgSessionStore::ForgetUser(const std::string& user, const std::string& keepHash) {
    const std::lock_guard lock(mutex_);
    for (auto it = checked_.begin(); it != checked_.end();) {
        if (it->second.user == user && it->first != keepHash)
            it = checked_.erase(it);
        else
            ++it;
    }
    ++ends_;
}

std::vector<SessionInfo> PgSessionStore::SessionsOf(const std::string& user,
                                                    std::string_view currentToken) {
    // An empty hash marks no row as current when the given token is malformed or empty.
    const std::string currentHash =
        IsSessionTokenForm(currentToken) ? SessionTokenHash(currentToken) : std::string();
    return pool_->Run([&](PgConnection& c) {
        // Times are returned as milliseconds since the Unix epoch. Ordering by created, then
        // token_hash, gives the same order to rows created at the same instant.
        const PgResult r = c.Query(
            "SELECT token_hash, (extract(epoch FROM created) * 1000)::bigint, "
            "(extract(epoch FROM last_used) * 1000)::bigint, address, client FROM sessions "
            "WHERE name = $1 AND last_used > clock_timestamp() - $2::float8 * interval "
            "'1 millisecond' AND created > clock_timestamp() - $3::float8 * interval "
            "'1 millisecond' ORDER BY created, token_hash",
            {user, Ms(IdleAllowance(policy_)), Ms(policy_.lifetime)});
        std::vector<SessionInfo> sessions;
        for (int row = 0; row < r.Rows(); ++row) {
            const std::string_view hash = r.Text(row, 0);
            // The handle is computed from the hash; EndSessionByHandle finds a session by
            // recomputing the same handle.
            sessions.push_back({SessionHandle(hash), r.Int(row, 1), r.Int(row, 2),
                                std::string(r.Text(row, 3)), std::string(r.Text(row, 4)),
                                hash == currentHash});
        }
        return sessions;
    });
}

std::size_t PgSessionStore::EndSessionsOf(const std::string& user, std::string_view keepToken) {
    // A hash of no token when nothing is kept: it matches no row.
    const std::string keepHash =
        IsSessionTokenForm(keepToken) ? SessionTokenHash(keepToken) : std::string();
    ForgetUser(user, keepHash);
    // The count is of rows deleted, which can include sessions already past their bounds but not
    // yet purged.
    const std::size_t ended = pool_->Run([&](PgConnection& c) {
        const auto ended = static_cast<std::size_t>(
            c.Write("DELETE FROM sessions WHERE name = $1 AND token_hash <> $2 "
                    "RETURNING token_hash",
                    {user, keepHash})
                .Rows());
        // The notice goes out on the same connection after the delete, so the other processes drop
        // their remembered checks of this user.
        NotifySessionsEnded(c, user);
        return ended;
    });
    ForgetUser(user, keepHash);
    return ended;
}

bool PgSessionStore::EndSessionByHandle(const std::string& user, std::string_view handle) {
    // A user has a few sessions at most (perUser): their handles are made
    // here rather than kept.
    std::string found;
    // Reads every row of the user, expired ones included, and computes each handle until one
    // matches.
    pool_->Run([&](PgConnection& c) {
        const PgResult r = c.Query("SELECT token_hash FROM sessions WHERE name = $1", {user});
        for (int row = 0; row < r.Rows() && found.empty(); ++row) {
            if (SessionHandle(r.Text(row, 0)) == handle)
                found = std::string(r.Text(row, 0));
        }
        return 0;
    });
    if (found.empty())
        return false;
    // Called both before and after the delete, for the reason given at ForgetUser.
    const auto forget = [&] {
        const std::lock_guard lock(mutex_);
        checked_.erase(found);
        ++ends_;
    };
    forget();
    const bool ended = pool_->Run([&](PgConnection& c) {
        // The name condition limits the delete to the user's own row; deleted is false when the
        // row has gone meanwhile, and then no notice is sent.
        const bool deleted =
            !c.Write("DELETE FROM sessions WHERE token_hash = $1 AND name = $2 RETURNING 1",
                     {found, user})
                 .Empty();
        if (deleted)
            NotifySessionsEnded(c, user);
        return deleted;
    });
    forget();
    return ended;
}

}  // namespace fav::server

namespace fav::server {

// Counts the live sessions of all users under the same two bounds that PurgeExpired and Check use.
std::uint64_t PgSessionStore::LiveCount() {
    return pool_->Run([&](PgConnection& c) {
        const PgResult result = c.Query(
            "SELECT count(*) FROM sessions WHERE last_used > clock_timestamp() - $1::float8 * "
            "interval '1 millisecond' AND created > clock_timestamp() - $2::float8 * "
            "interval '1 millisecond'",
            {Ms(IdleAllowance(policy_)), Ms(policy_.lifetime)});
        return static_cast<std::uint64_t>(result.Int(0, 0));
    });
}

}  // namespace fav::server

namespace fav::server {

// The payload is kSessionsEndedNotice followed directly by the user id, on the favorite_changes
// channel that the storage's change listener reads.
void PgSessionStore::NotifySessionsEnded(PgConnection& c, const std::string& user) {
    // After the deletion's own commit: a process that hears it and asks
    // the database again finds the sessions gone.
    const std::string payload = std::string(kSessionsEndedNotice) + user;
    c.Write("SELECT pg_notify('favorite_changes', $1)", {payload});
}

void PgSessionStore::ForgetChecks(const std::string& user) {
    // An empty user stands for every user, as after missed notices: the whole memory goes and an
    // end is counted.
    if (user.empty()) {
        const std::lock_guard lock(mutex_);
        checked_.clear();
        ++ends_;
        return;
    }
    ForgetUser(user, {});
}

}  // namespace fav::server
