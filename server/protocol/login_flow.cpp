#include "server/accounts/session_cookie.h"
#include "server/protocol/answers.h"
#include "server/protocol/service.h"
#include "server/request/client_address.h"

namespace fav::server {

Answer FavoriteService::LoginCheck(const CheckedRequest& r, const RequestContext& context) {
    const std::string_view peer = context.peer;
    // An unknown id is answered at once and leaves no record: guessing at
    // it gains nothing, and a flood of made-up ids cannot fill the record.
    const auto record = storage_.PasswordOf(r.userId);
    if (!record)
        return Text(200, std::string(kAnswerNoId));
    const std::string address = AddressKey(peer);
    std::chrono::milliseconds retryAfter{};
    if (!throttle_.Begin(r.userId, address, retryAfter)) {
        // The wait in the words, so a client can tell its user when to try
        // again: the HTTP status is not all a client reads.
        return Text(
            429,
            "ERROR too many failed logins, try again in " + WaitSeconds(retryAfter) + " seconds",
            "throttled for " + std::to_string(retryAfter.count()) + " ms");
    }
    LoginOutcome outcome = LoginOutcome::NotChecked;
    struct Finisher {
        LoginGate& throttle;
        const std::string& id;
        const std::string& address;
        LoginOutcome& outcome;
        ~Finisher() { throttle.Finish(id, address, outcome); }
    } finisher{throttle_, r.userId, address, outcome};

    const PasswordGate::Turn turn = passwords_.Enter(address);
    if (!turn)
        return PasswordsBusy();
    const bool success = VerifyPassword(r.Text("pwd"), *record);
    outcome = success ? LoginOutcome::Success : LoginOutcome::Failure;
    Answer answer = Text(200, std::string(success ? kAnswerOk : kAnswerNoPwd));
    // A check of the password beside a live session of the same user (the
    // site editor's) keeps that session and starts none.
    if (success && backend_.sessions && !backend_.sessions->Check(context.sessionToken, r.userId)) {
        const std::string token = backend_.sessions->Start(r.userId, std::string(peer));
        answer.setCookie = SessionCookieHeader(token, context.https);
    }
    return answer;
}

Answer FavoriteService::Logout(const RequestContext& context) {
    // Answered "OK" whether or not there was a session: the client only
    // wants none to be left.
    Answer answer = Text(200, std::string(kAnswerOk));
    if (backend_.sessions) {
        backend_.sessions->End(context.sessionToken);
        answer.setCookie = EndedSessionCookieHeader(context.https);
    }
    return answer;
}

}  // namespace fav::server
