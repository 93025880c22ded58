#pragma once

#include <string>
#include <thread>

#include "server/storage/favorite_store.h"
#include "system/unique_fd.h"

namespace fav::server {

// The changes that other server processes commit on the same database, heard
// on a connection of its own that LISTENs on the channel the revision
// function notifies ("<revision> <id>"). PostgreSQL sends a notification at
// the commit of its transaction, to every listening session, so this
// process also hears its own changes (told once more, which costs a waiter
// nothing). While nothing changes the thread sleeps in poll() and the
// connection sends nothing. A lost connection is opened again a second
// later; what was notified meanwhile is lost, so `missed` is told at every
// connection after the first.
class PgChangeListener final {
public:
    PgChangeListener(std::string uri, ChangeFollower follower);
    ~PgChangeListener();
    PgChangeListener(const PgChangeListener&) = delete;
    PgChangeListener& operator=(const PgChangeListener&) = delete;

private:
    void Listen();
    // Waits up to `millis` for the stop signal; true when it came.
    bool Stopped(int millis);

    const std::string uri_;
    const ChangeFollower follower_;
    UniqueFd stop_;
    std::thread thread_;
};

// "<revision> <id>" read into its parts; false for anything else.
bool ParseChangeNotification(const std::string& payload, std::string& user, std::int64_t& revision);

}  // namespace fav::server
