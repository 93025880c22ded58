#include <algorithm>
#include <thread>

#include "server/accounts/session_cookie.h"
#include "server/log/diagnostic.h"
#include "server/protocol/answers.h"
#include "server/protocol/service.h"
#include "server/request/client_address.h"
#include "server/storage/db_error.h"

namespace fav::server {
namespace {

// A refusal this short is another check of the id from the address running
// now (or a lock about to end), not a lock earned by failures.
constexpr std::chrono::milliseconds kShortRefusal{100};
// How long a login waits for that check: a password hash and its turn.
constexpr std::chrono::seconds kSameLoginWait{5};
constexpr std::chrono::milliseconds kSameLoginPoll{20};

}  // namespace

Answer FavoriteService::LoginCheck(const CheckedRequest& r, const RequestContext& context) {
    const std::string_view peer = context.peer;
    // An unknown id goes the known ids' way, throttle and hash included, and
    // only its answer differs: answered at once, it let anyone tell the
    // registered ids from the others by the time an answer took.
    const auto record = storage_.PasswordOf(r.userId);
    const PasswordRecord& checked = record ? *record : unknownIdRecord_;
    const std::string address = AddressKey(peer);
    std::chrono::milliseconds retryAfter{};
    bool begun = throttle_.Begin(r.userId, address, retryAfter);
    if (!begun && retryAfter <= kShortRefusal) {
        // Another login of the id from this address is being checked: a
        // second PC logging in at the same moment waits its turn instead of
        // being told about failed logins that never happened.
        const LoginWaits::Wait wait(loginWaits_, r.userId + '\n' + address);
        if (!wait)
            return PasswordsBusy();
        const auto until = std::chrono::steady_clock::now() + kSameLoginWait;
        while (!begun && retryAfter <= kShortRefusal && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(
                std::clamp(retryAfter, std::chrono::milliseconds(1), kSameLoginPoll));
            begun = throttle_.Begin(r.userId, address, retryAfter);
        }
        if (!begun && retryAfter <= kShortRefusal)
            return PasswordsBusy();
    }
    if (!begun) {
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
    const bool matches = VerifyPassword(r.Text("pwd"), checked);
    if (record && matches && record->disabled) {
        // Told only to whoever knows the password. A client of the original
        // protocol takes any other word for a failed login and says so; the
        // words say why. Not a failure of the password: no lock grows.
        outcome = LoginOutcome::NotChecked;
        return Text(403, std::string(kAnswerAccountDisabled), "account disabled");
    }
    const bool success = record && matches;
    outcome = success ? LoginOutcome::Success : LoginOutcome::Failure;
    if (success) {
        try {
            storage_.NoteLogin(r.userId);
        } catch (const DbError& e) {
            // Only the operator's list misses this login's time.
            WriteDiagnostic(std::string("favorite-server: the time of a login was not noted: ") +
                            e.what());
        }
    }
    Answer answer = Text(200, std::string(success  ? kAnswerOk
                                          : record ? kAnswerNoPwd
                                                   : kAnswerNoId));
    // A check of the password beside a live session of the same user (the
    // site editor's) keeps that session and starts none.
    if (success && backend_.sessions && !backend_.sessions->Check(context.sessionToken, r.userId)) {
        const std::string token =
            backend_.sessions->Start(r.userId, std::string(peer), std::string(context.userAgent));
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
