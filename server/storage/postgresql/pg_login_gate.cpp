#include "server/storage/postgresql/pg_login_gate.h"
#include "server/log/diagnostic.h"

namespace fav::server {
namespace {

// A check runs one password hash; a process that dies during one frees the
// id after this long.
constexpr const char* kInFlightLease = "10000";
// Every so many attempts, records past forgetting are deleted.
constexpr unsigned kPruneEvery = 1000;

}  // namespace

bool PgLoginGate::Begin(const std::string& id, const std::string& address,
                        std::chrono::milliseconds& retryAfter) {
    const std::int64_t forgetMs = policy_.forgetAfter.count();
    if (++begun_ % kPruneEvery == 0) {
        pool_->Run([&](PgConnection& c) {
            c.Query(
                "DELETE FROM login_failures WHERE (in_flight_until IS NULL OR "
                "in_flight_until < clock_timestamp()) AND (locked_until IS NULL OR "
                "locked_until < clock_timestamp()) AND (last_failure IS NULL OR "
                "last_failure < clock_timestamp() - $1::float8 * interval '1 millisecond')",
                {forgetMs});
            return 0;
        });
    }
    // One statement: claims the id unless it is locked or another check of
    // it runs anywhere; failures older than forgetAfter no longer count.
    return pool_->Run([&](PgConnection& c) {
        // Write: a claim that committed without an answer must not be
        // claimed again, or the id would wait for its own lease.
        const PgResult claimed = c.Write(
            "INSERT INTO login_failures AS f (name, address, in_flight_until) "
            "VALUES ($1, $4, clock_timestamp() + $2::float8 * interval '1 millisecond') "
            "ON CONFLICT (name, address) DO UPDATE SET "
            "  in_flight_until = clock_timestamp() + $2::float8 * interval '1 millisecond', "
            "  failures = CASE WHEN f.last_failure < clock_timestamp() - $3::float8 * interval "
            "    '1 millisecond' THEN 0 ELSE f.failures END "
            "WHERE (f.in_flight_until IS NULL OR f.in_flight_until < clock_timestamp()) "
            "  AND (f.locked_until IS NULL OR f.locked_until <= clock_timestamp()) "
            "RETURNING 1",
            {id, kInFlightLease, forgetMs, address});
        if (!claimed.Empty())
            return true;
        const PgResult wait = c.Query(
            "SELECT GREATEST(1, CEIL(EXTRACT(EPOCH FROM (COALESCE(GREATEST(locked_until, "
            "clock_timestamp()), clock_timestamp()) - clock_timestamp())) * 1000))::bigint "
            "FROM login_failures WHERE name = $1 AND address = $2",
            {id, address});
        retryAfter = std::chrono::milliseconds(wait.Empty() ? 1 : wait.Int(0, 0));
        return false;
    });
}

void PgLoginGate::Finish(const std::string& id, const std::string& address, LoginOutcome outcome) {
    try {
        pool_->Run([&](PgConnection& c) {
            if (outcome == LoginOutcome::Success) {
                c.Write("DELETE FROM login_failures WHERE name = $1 AND address = $2",
                        {id, address});
                return 0;
            }
            if (outcome == LoginOutcome::NotChecked) {
                // The claim goes; a row that held only the claim goes with it.
                c.Write(
                    "DELETE FROM login_failures WHERE name = $1 AND address = $2 AND "
                    "failures = 0",
                    {id, address});
                c.Write(
                    "UPDATE login_failures SET in_flight_until = NULL WHERE name = $1 AND "
                    "address = $2",
                    {id, address});
                return 0;
            }
            // Write: a failure is counted once, also when its answer is lost.
            c.Write(
                "UPDATE login_failures SET in_flight_until = NULL, failures = failures + 1, "
                "last_failure = clock_timestamp(), locked_until = CASE "
                "WHEN failures + 1 >= $2 THEN clock_timestamp() + LEAST($4::float8, "
                "$3::float8 * power(2, LEAST(failures + 1 - $2, 40))) * interval "
                "'1 millisecond' ELSE locked_until END WHERE name = $1 AND address = $5",
                {id, policy_.freeFailures, static_cast<std::int64_t>(policy_.baseDelay.count()),
                 static_cast<std::int64_t>(policy_.maxDelay.count()), address});
            return 0;
        });
    } catch (const DbError& e) {
        // The answer is already decided; the in-flight lease runs out by
        // itself, and a lost failure only costs the guesser one free try.
        WriteDiagnostic(std::string("favorite-server: login record of an id not updated: ") +
                        e.what());
    }
}

}  // namespace fav::server
