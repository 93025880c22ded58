/*
 * Takes an exclusive flock on the database file, creating the file when it is missing, and turns a
 * lock held elsewhere or a failed open into a message for the operator.
 */
#include "server/storage/sqlite/database_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace fav::server {

DatabaseFileLock::DatabaseFileLock(const std::filesystem::path& path) {
    fd_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd_) {
        throw std::runtime_error("cannot open the database \"" + path.string() +
                                 "\": " + std::strerror(errno));
    }
    // LOCK_NB makes a second server fail at once instead of waiting until the first one exits.
    if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
        // errno is copied first because the close inside Reset may overwrite it.
        const int error = errno;
        fd_.Reset();
        if (error == EWOULDBLOCK) {
            throw std::runtime_error(
                "the database \"" + path.string() +
                "\" is in use by another favorite-server process; stop that one first, or give "
                "this one a database of its own (several servers share one database only on "
                "PostgreSQL)");
        }
        throw std::runtime_error("cannot lock the database \"" + path.string() +
                                 "\": " + std::strerror(error));
    }
}

}  // namespace fav::server
