#pragma once

#include <filesystem>

#include "system/unique_fd.h"

namespace fav::server {

// Keeps a second favorite-server process off a SQLite database: the cached
// lists and ids of one process would go stale under the other's changes.
// An exclusive flock on the database file itself, held while this lives;
// other tools (sqlite3's .backup) do not take it and work as before. The
// file is created when missing, as SQLite would.
class DatabaseFileLock final {
public:
    // Throws std::runtime_error with a message for the operator when another
    // process holds the lock or the file cannot be opened.
    explicit DatabaseFileLock(const std::filesystem::path& path);

private:
    UniqueFd fd_;  // its close ends the lock
};

}  // namespace fav::server
