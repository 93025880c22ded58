/*
 * Runs one thread with a PostgreSQL connection of its own, which listens for change notifications
 * and hands each payload to the ChangeFollower callbacks. The constructor makes an eventfd as the
 * stop signal and starts the thread; the destructor signals it and joins. Listen connects, reads
 * and reconnects a second after any failure. Every wait also watches the eventfd, so a stop ends
 * the thread without waiting out a delay.
 */
#include "server/storage/postgresql/pg_change_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "server/log/diagnostic.h"
#include "server/storage/postgresql/pg_connection.h"

namespace fav::server {
namespace {

constexpr int kReconnectMillis = 1000;

}  // namespace

bool ParseChangeNotification(const std::string& payload, std::string& user,
                             std::int64_t& revision) {
    const std::size_t blank = payload.find(' ');
    // A blank with text on both sides is required. "17 user" gives revision 17 and user "user",
    // while "17", " 17 x" and "17 " are refused.
    if (blank == std::string::npos || blank == 0 || blank + 1 >= payload.size())
        return false;
    const auto [end, ec] = std::from_chars(payload.data(), payload.data() + blank, revision);
    // from_chars must take all the text before the blank, so "1a x" fails. A leading minus parses,
    // hence the check for negatives.
    if (ec != std::errc() || end != payload.data() + blank || revision < 0)
        return false;
    // The user is everything after the first blank, blanks included.
    user = payload.substr(blank + 1);
    return true;
}

PgChangeListener::PgChangeListener(std::string uri, ChangeFollower follower)
    : uri_(std::move(uri)), follower_(std::move(follower)) {
    stop_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!stop_)
        throw std::runtime_error("cannot set up the change listener");
    // The thread starts last, once stop_ exists for it to poll.
    thread_ = std::thread([this] { Listen(); });
}

PgChangeListener::~PgChangeListener() {
    const std::uint64_t one = 1;
    // Writing makes the counter nonzero, which wakes the thread in either of its polls.
    [[maybe_unused]] const auto written = ::write(stop_.Get(), &one, sizeof one);
    thread_.join();
}

bool PgChangeListener::Stopped(int millis) {
    pollfd stop{stop_.Get(), POLLIN, 0};
    // The eventfd is never read, so once signalled it stays readable and every later poll sees the
    // stop as well.
    return ::poll(&stop, 1, millis) > 0;
}

void PgChangeListener::Listen() {
    bool connectedBefore = false;
    std::vector<std::string> payloads;
    std::string user;
    for (;;) {
        std::unique_ptr<PgConnection> conn;
        try {
            conn = std::make_unique<PgConnection>(uri_);
            conn->Query("LISTEN favorite_changes");
        } catch (const std::exception& e) {
            // The waiters are answered at their hold limit meanwhile; the
            // requests themselves fail on the database as they would.
            WriteDiagnostic(std::string("favorite-server: change listener: ") + e.what());
            if (Stopped(kReconnectMillis))
                return;
            continue;
        }
        // Notifications sent while disconnected are never heard. Followers are therefore told
        // after every reconnect, but not at the first connection.
        if (connectedBefore && follower_.missed)
            follower_.missed();
        connectedBefore = true;
        for (;;) {
            pollfd fds[2] = {{stop_.Get(), POLLIN, 0}, {conn->Socket(), POLLIN, 0}};
            // The poll has no timeout: the thread wakes only for the stop or for input on the
            // socket.
            if (::poll(fds, 2, -1) < 0)
                continue;  // EINTR
            // A stop wins over pending notifications, which are then not delivered.
            if ((fds[0].revents & POLLIN) != 0)
                return;
            payloads.clear();
            const bool alive = conn->ReadNotifications(payloads);
            for (const std::string& payload : payloads) {
                std::int64_t revision = 0;
                // The sessions-ended prefix is tested first, so such payloads never reach
                // ParseChangeNotification. The follower gets only the text after the prefix.
                if (payload.starts_with(kSessionsEndedNotice)) {
                    if (follower_.sessionsEnded)
                        follower_.sessionsEnded(payload.substr(kSessionsEndedNotice.size()));
                } else if (ParseChangeNotification(payload, user, revision) && follower_.changed) {
                    follower_.changed(user, revision);
                }
            }
            // The connection closes when conn goes out of scope. A new one is tried after a second
            // unless the stop comes first.
            if (!alive) {
                WriteDiagnostic("favorite-server: change listener lost its connection");
                break;
            }
        }
        if (Stopped(kReconnectMillis))
            return;
    }
}

}  // namespace fav::server
