#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fav::server {

// How long a session lives. A session ends after `idle` without a request,
// after `lifetime` whatever its use, at a logout, and when its user starts
// one more than `perUser` (the oldest goes).
struct SessionPolicy {
    std::chrono::milliseconds idle = std::chrono::hours(4);
    std::chrono::milliseconds lifetime = std::chrono::hours(24 * 7);
    std::size_t perUser = 10;
    // A session's last use is written at most this often, and never less
    // often than a quarter of `idle` (TouchInterval): a session so ends
    // between `idle` and `idle` plus that interval after its last use, never
    // before.
    std::chrono::milliseconds touchEvery = std::chrono::minutes(1);
    // PostgreSQL: how long a process takes a session it has checked for live
    // without asking the database again. A logout or an end in another
    // process reaches this one within it; 0 asks every time.
    std::chrono::milliseconds recheckAfter = std::chrono::seconds(5);
};

// How often a store writes a session's last use: touchEvery, or a quarter of
// idle when that is shorter (a last use written once a minute would end every
// session of a one-minute idle limit a minute after its login, however busy).
std::chrono::milliseconds TouchInterval(const SessionPolicy& policy);
// How long after its last written use a session stays live: the written use
// may be up to one TouchInterval older than the real last use, so the store
// gives that much on top of idle rather than ending a session early.
std::chrono::milliseconds IdleAllowance(const SessionPolicy& policy);

// One live session as its user may see it.
struct SessionInfo {
    // Names the session to its user (SessionHandle of the token's hash);
    // it proves nothing, so it may be shown.
    std::string handle;
    std::int64_t createdMs = 0;   // milliseconds since 1970, UTC
    std::int64_t lastUsedMs = 0;  // as last written (see TouchInterval)
    std::string address;
    std::string client;    // the client's kind and version as it told them, or ""
    bool current = false;  // the session of the token that asked
};

// The sessions a login_check "OK" starts, proven by the token in the client's
// cookie. Only a hash of the token is kept, with the user, the times of
// creation and last use, the client's address and what the client said it is: whoever reads the
// store cannot take over a session. Thread-safe; throws DbError on a storage failure.
class SessionStore {
public:
    virtual ~SessionStore() = default;
    // A new session of `user`; the token, for the cookie, is returned and
    // never stored. `client` is what the client told of its kind and
    // version (kept as shown text, at most kMaxSessionClient bytes).
    virtual std::string Start(const std::string& user, const std::string& address,
                              const std::string& client = {}) = 0;
    // True when `token` names a live session of `user`; notes its use.
    virtual bool Check(std::string_view token, const std::string& user) = 0;
    // Ends the session `token` names; nothing when there is none.
    virtual void End(std::string_view token) = 0;
    // Sessions live now, all users together (for the operator's metrics).
    virtual std::uint64_t LiveCount() = 0;

    // The live sessions of `user`, the oldest first; the one `currentToken`
    // names is marked.
    virtual std::vector<SessionInfo> SessionsOf(const std::string& user,
                                                std::string_view currentToken) = 0;
    // Ends every session of `user` except the one `keepToken` names (all of
    // them when it names none); returns how many ended.
    virtual std::size_t EndSessionsOf(const std::string& user, std::string_view keepToken = {}) = 0;
    // Ends the session of `user` that `handle` (SessionInfo::handle) names;
    // false when the user has no such live session.
    virtual bool EndSessionByHandle(const std::string& user, std::string_view handle) = 0;
    // Sessions of `user` (of every user when "") may have ended in another
    // process: a store that remembers checked sessions asks again.
    virtual void ForgetChecks(const std::string& /*user*/) {}
};

// The most bytes of a client description kept with a session.
inline constexpr std::size_t kMaxSessionClient = 120;

// 256 bits from the system's generator, as 64 lower-case hex digits.
std::string NewSessionToken();
// True for text of NewSessionToken's form; anything else names no session
// and is never looked up.
bool IsSessionTokenForm(std::string_view token);
// SHA-256 of the token, in hex: what the stores keep and look up.
std::string SessionTokenHash(std::string_view token);
// The handle a session is shown by, from its token's hash: 32 hex digits
// that lead back to neither the token nor the stored hash.
std::string SessionHandle(std::string_view tokenHash);
// `client` as it is kept: printable ASCII only (a User-Agent is ASCII; the
// list that shows it is read in the client's code page), at most
// kMaxSessionClient bytes, without blanks at its ends.
std::string SessionClientText(std::string_view client);

}  // namespace fav::server
