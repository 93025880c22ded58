/*
 * Picks the storage backend from the database string and opens the data store, the failed-login
 * gate and, when asked, the session store on it. On PostgreSQL one connection pool is shared by
 * all three and the schema is migrated before any of them is built; on SQLite the data and
 * sessions open the file and failed logins stay in memory.
 */
#include "server/storage/backend/store_backend.h"

#include "server/storage/db_error.h"
#include "server/storage/postgresql/pg_login_gate.h"
#include "server/storage/postgresql/pg_schema.h"
#include "server/storage/postgresql/pg_session_store.h"
#include "server/storage/postgresql/pg_storage.h"
#include "server/storage/sqlite/sqlite_session_store.h"
#include "server/storage/sqlite/sqlite_storage.h"

namespace fav::server {

StoreBackend OpenStoreBackend(const std::string& db, std::size_t connections,
                              const LoginThrottle::Policy& throttle, const std::string& replica,
                              LogSync logSync, ItemLimits limits,
                              const std::optional<SessionPolicy>& sessions,
                              std::size_t renderMemory) {
    // Checked before anything opens, so a replica given with a SQLite path fails without touching
    // either database.
    if (!replica.empty() && !IsPostgresUri(db))
        throw DbError("a replica needs a PostgreSQL database");
    StoreBackend backend;
    if (IsPostgresUri(db)) {
        auto pool = std::make_shared<PgPool>(db, connections);
        // The schema is migrated on a pooled connection before any store is built over the pool.
        pool->Run([](PgConnection& c) {
            MigratePgSchema(c);
            return 0;
        });
        auto replicaPool =
            replica.empty() ? nullptr : std::make_shared<PgPool>(replica, connections);
        backend.store =
            std::make_unique<PgStorage>(pool, std::move(replicaPool), limits, renderMemory);
        backend.logins = std::make_unique<PgLoginGate>(pool, throttle);
        if (sessions)
            backend.sessions = std::make_unique<PgSessionStore>(pool, *sessions);
    } else {
        backend.store = std::make_unique<SqliteStorage>(db, limits, std::move(logSync));
        backend.logins = std::make_unique<MemoryLoginGate>(throttle);
        if (sessions)
            backend.sessions = std::make_unique<SqliteSessionStore>(db, *sessions);
    }
    return backend;
}

}  // namespace fav::server
