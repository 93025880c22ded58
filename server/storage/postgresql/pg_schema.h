#pragma once

#include "server/storage/postgresql/pg_connection.h"

namespace fav::server {

// The schema version this server writes and reads.
inline constexpr int kPgSchemaVersion = 5;

// Creates the tables on an empty database and brings an older schema up to
// kPgSchemaVersion, in one transaction. Servers starting together wait for
// each other here. Throws DbError for a schema newer than this server.
void MigratePgSchema(PgConnection& conn);

}  // namespace fav::server
