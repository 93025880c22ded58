#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "server/accounts/login_gate.h"
#include "server/accounts/session_store.h"
#include "server/lists/render_budget.h"
#include "server/storage/durability.h"
#include "server/storage/favorite_store.h"
#include "server/storage/item_limits.h"

namespace fav::server {

// The data and the failed-login record, kept together: on one database
// the login record must be shared exactly when the data is.
struct StoreBackend {
    std::unique_ptr<FavoriteStore> store;
    std::unique_ptr<LoginGate> logins;
    // Null when the service runs without sessions.
    std::unique_ptr<SessionStore> sessions;
};

// A "postgresql://…" or "postgres://…" URI opens PostgreSQL with at most
// `connections` connections, creating or migrating the schema; anything else
// is the path of a SQLite file, created when missing. `replica`, a URI or
// "", is a streaming replica of that PostgreSQL database for list reads; it
// is connected on first use. Throws DbError when the database cannot be
// opened. `logSync`, when set, makes SQLite's log durable instead of an
// fdatasync of it: tests hold it to see who waits for the disk. The store
// refuses changes past `limits`. `sessions`, when given, keeps the login
// sessions in the same database. On PostgreSQL the lists rendered at once
// hold about `renderMemory` bytes (RenderBudget).
StoreBackend OpenStoreBackend(const std::string& db, std::size_t connections,
                              const LoginThrottle::Policy& throttle,
                              const std::string& replica = {}, LogSync logSync = {},
                              ItemLimits limits = {},
                              const std::optional<SessionPolicy>& sessions = std::nullopt,
                              std::size_t renderMemory = kDefaultRenderMemory);

}  // namespace fav::server
