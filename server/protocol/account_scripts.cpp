/*
 * Serves the account scripts of FavoriteService: changing the password, listing and ending
 * sessions, and deleting the account. ChangePassword and DeleteAccount first call ProvePassword.
 * It returns nothing when the password matches, and otherwise the answer to send back. When no
 * session backend is set, the session list is empty, end counts are zero and ending one session
 * answers 404.
 */
#include <chrono>

#include "server/accounts/session_cookie.h"
#include "server/protocol/answers.h"
#include "server/protocol/service.h"
#include "server/request/client_address.h"
#include "service/account_care.h"

namespace fav::server {
namespace {

// The build stops here if kSessionHandleChars ever differs from 32.
static_assert(kSessionHandleChars == 32, "SessionHandle makes 32 hex digits");

std::int64_t Seconds(std::int64_t milliseconds) {
    // Truncates toward zero, so 1999 ms gives 1 second.
    return milliseconds / 1000;
}

}  // namespace

std::optional<Answer> FavoriteService::ProvePassword(const std::string& user,
                                                     const std::string& pwd,
                                                     std::string_view peer) {
    // The same record, throttle and turns as a login: a password check
    // here must be no cheaper way to guess than a login is.
    const auto record = storage_.PasswordOf(user);
    // An unknown id is still hashed, against unknownIdRecord_, so it costs the same work as a
    // known one. A match against that record is never accepted.
    const PasswordRecord& checked = record ? *record : unknownIdRecord_;
    const std::string address = AddressKey(peer);
    std::chrono::milliseconds retryAfter{};
    if (!throttle_.Begin(user, address, retryAfter))
        return TooManyFailedLogins(retryAfter);
    LoginOutcome outcome = LoginOutcome::NotChecked;
    // Its destructor reports the outcome on every return after Begin admitted the attempt. That
    // includes a busy refusal, which reports NotChecked.
    struct Finisher {
        LoginGate& throttle;
        const std::string& id;
        const std::string& address;
        LoginOutcome& outcome;
        ~Finisher() { throttle.Finish(id, address, outcome); }
    } finisher{throttle_, user, address, outcome};

    // The turn is declared after the finisher, so it is destroyed first. The hashing slot is
    // therefore freed before the throttle hears the outcome.
    const PasswordGate::Turn turn = passwords_.Enter(address);
    if (!turn)
        return PasswordsBusy();
    const bool matches = VerifyPassword(pwd, checked);
    if (record && matches) {
        outcome = LoginOutcome::Success;
        return std::nullopt;
    }
    outcome = LoginOutcome::Failure;
    // The account may have gone since the session was checked.
    return Text(200, std::string(record ? kAnswerNoPwd : kAnswerNoId), "password refused");
}

Answer FavoriteService::ChangePassword(const CheckedRequest& r, const RequestContext& context) {
    if (std::optional<Answer> refused = ProvePassword(r.userId, r.Text("pwd"), context.peer))
        return std::move(*refused);
    PasswordRecord record;
    {
        // The block ends the turn as soon as the hash is made, so the storage write does not hold
        // a hashing slot.
        const PasswordGate::Turn turn = passwords_.Enter(AddressKey(context.peer));
        if (!turn)
            return PasswordsBusy();
        record = HashPassword(r.Text("newpwd"), config_.passwordIterations);
    }
    const StoreResult stored = storage_.SetPassword(r.userId, record);
    if (stored.code != StoreCode::Ok)
        return FromStore(stored, {});
    // Whoever used the old password elsewhere is out; the PC that changed
    // it stays logged in.
    std::size_t ended = 0;
    if (backend_.sessions)
        ended = backend_.sessions->EndSessionsOf(r.userId, context.sessionToken);
    if (ended > 0)
        watchers_.WakeUser(r.userId);
    return Text(200, std::string(kAnswerOk),
                "password changed, " + std::to_string(ended) + " other sessions ended");
}

Answer FavoriteService::SessionList(const CheckedRequest& r, const RequestContext& context) {
    std::vector<SessionLine> lines;
    if (backend_.sessions) {
        for (const SessionInfo& session :
             backend_.sessions->SessionsOf(r.userId, context.sessionToken)) {
            lines.push_back({session.handle, session.current, Seconds(session.createdMs),
                             Seconds(session.lastUsedMs), SessionClientText(session.address),
                             SessionClientText(session.client)});
        }
    }
    return Text(200, WriteSessionList(lines), "OK " + std::to_string(lines.size()) + " sessions");
}

Answer FavoriteService::EndSession(const CheckedRequest& r) {
    // A missing session backend and a handle that does not belong to the user both give 404.
    if (!backend_.sessions || !backend_.sessions->EndSessionByHandle(r.userId, r.Text("session")))
        return Error(404, "no such session");
    watchers_.WakeUser(r.userId);
    return Text(200, std::string(kAnswerOk), "session ended");
}

Answer FavoriteService::EndOtherSessions(const CheckedRequest& r, const RequestContext& context) {
    std::size_t ended = 0;
    if (backend_.sessions)
        ended = backend_.sessions->EndSessionsOf(r.userId, context.sessionToken);
    if (ended > 0)
        watchers_.WakeUser(r.userId);
    // The body is kAnswerOk, a comma and the number of sessions ended.
    return Text(200, std::string(kAnswerOk) + "," + std::to_string(ended),
                std::to_string(ended) + " sessions ended");
}

Answer FavoriteService::DeleteAccount(const CheckedRequest& r, const RequestContext& context) {
    if (std::optional<Answer> refused = ProvePassword(r.userId, r.Text("pwd"), context.peer))
        return std::move(*refused);
    const StoreResult removed = storage_.DeleteUser(r.userId);
    if (removed.code != StoreCode::Ok)
        return FromStore(removed, {});
    Answer answer = Text(200, std::string(kAnswerOk), "account removed");
    if (backend_.sessions) {
        // The rows went with the account; a process that remembers checked
        // sessions forgets them now rather than after its recheck time.
        backend_.sessions->EndSessionsOf(r.userId);
        answer.setCookie = EndedSessionCookieHeader(context.https);
    }
    // Watchers are woken even without a session backend, because the account itself is gone.
    watchers_.WakeUser(r.userId);
    return answer;
}

}  // namespace fav::server
