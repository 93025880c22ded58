#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace fav::server {

// How long a session lives. A session ends after `idle` without a request,
// after `lifetime` whatever its use, at a logout, and when its user starts
// one more than `perUser` (the oldest goes).
struct SessionPolicy {
    std::chrono::milliseconds idle = std::chrono::hours(4);
    std::chrono::milliseconds lifetime = std::chrono::hours(24 * 7);
    std::size_t perUser = 10;
    // A session's last use is written at most this often: the idle end may
    // come this much sooner than `idle` after a restart, never later.
    std::chrono::milliseconds touchEvery = std::chrono::minutes(1);
    // PostgreSQL: how long a process takes a session it has checked for live
    // without asking the database again. A logout or an end in another
    // process reaches this one within it; 0 asks every time.
    std::chrono::milliseconds recheckAfter = std::chrono::seconds(5);
};

// The sessions a login_check "OK" starts, proven by the token in the client's
// cookie. Only a hash of the token is kept, with the user, the times of
// creation and last use and the client's address: whoever reads the store
// cannot take over a session. Thread-safe; throws DbError on a storage
// failure.
class SessionStore {
public:
    virtual ~SessionStore() = default;
    // A new session of `user`; the token, for the cookie, is returned and
    // never stored.
    virtual std::string Start(const std::string& user, const std::string& address) = 0;
    // True when `token` names a live session of `user`; notes its use.
    virtual bool Check(std::string_view token, const std::string& user) = 0;
    // Ends the session `token` names; nothing when there is none.
    virtual void End(std::string_view token) = 0;
};

// 256 bits from the system's generator, as 64 lower-case hex digits.
std::string NewSessionToken();
// True for text of NewSessionToken's form; anything else names no session
// and is never looked up.
bool IsSessionTokenForm(std::string_view token);
// SHA-256 of the token, in hex: what the stores keep and look up.
std::string SessionTokenHash(std::string_view token);

}  // namespace fav::server
