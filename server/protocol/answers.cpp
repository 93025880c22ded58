/*
 * Builds the answers the scripts send back: Text sets the status, the body the client reads and
 * the note for the log, and every other function here calls it. FromStore maps a storage result
 * onto a status and body, and OkOrStore, NewIndex and ExistAnswer each choose its success body.
 * FailureAnswer turns a caught exception into a 500, and TooManyFailedLogins puts its wait in
 * whole seconds into the words.
 */
#include "server/protocol/answers.h"

#include <algorithm>

namespace fav::server {

Answer Text(int status, std::string body, std::string note) {
    Answer answer;
    answer.status = status;
    // The note is copied from the body before the body is moved below; the other order would leave
    // the note with a moved-from string.
    answer.note = note.empty() ? body : std::move(note);
    answer.body = std::move(body);
    return answer;
}

Answer Error(int status, std::string_view detail) {
    return Text(status, std::string(kAnswerError) + " " + std::string(detail));
}

Answer FromStore(const StoreResult& result, std::string okBody) {
    // A refused store result gets its own status: a stale base revision gives 409 and a missing
    // user 403, and only Ok carries the revision.
    switch (result.code) {
        case StoreCode::Ok: {
            Answer answer = Text(200, std::move(okBody));
            answer.revision = result.revision;
            return answer;
        }
        case StoreCode::Stale:
            return Text(409, std::string(kAnswerChangedElsewhere), "changed elsewhere");
        case StoreCode::NoUser:
            return Error(403, result.detail);
        case StoreCode::NotFound:
            return Error(404, result.detail);
        case StoreCode::Exists:
            return Text(409, std::string(kAnswerExist), result.detail);
        case StoreCode::LimitReached:
        case StoreCode::Refused:
            return Error(409, result.detail);
    }
    // Reached only for a code outside the listed enumerators.
    return Error(500, "internal error");
}

Answer OkOrStore(const StoreResult& result) {
    return FromStore(result, std::string(kAnswerOk));
}

Answer NewIndex(const StoreResult& result) {
    return FromStore(result, std::string(kAnswerOk) + "," + std::to_string(result.index));
}

Answer ExistAnswer(const StoreResult& result) {
    if (result.code != StoreCode::Ok)
        return FromStore(result, {});
    // A nonzero index means the name is already taken.
    return Text(200, std::string(result.index != 0 ? kAnswerExist : kAnswerNoExist));
}

Answer FailureAnswer(const std::exception_ptr& failure) {
    try {
        // A DbError is caught first, so a storage fault gets its own words ahead of any other
        // exception.
        std::rethrow_exception(failure);
    } catch (const DbError& e) {
        return Text(500, std::string(kAnswerError) + " storage failure",
                    std::string("storage failure: ") + e.what());
    } catch (const std::exception& e) {
        return Text(500, std::string(kAnswerError) + " internal error",
                    std::string("internal error: ") + e.what());
    }
}

std::string WaitSeconds(std::chrono::milliseconds wait) {
    // Example: 1001 ms gives (1001+999)/1000 = 2 seconds, and 0 ms gives 0, which max raises to 1.
    return std::to_string(std::max<long long>(1, (wait.count() + 999) / 1000));
}

Answer PasswordsBusy() {
    Answer answer = Text(503, std::string(kAnswerError) + " server busy, try again shortly",
                         "password checks busy");
    return answer;
}

Answer TooManyFailedLogins(std::chrono::milliseconds retryAfter) {
    return Text(429,
                std::string(kAnswerError) + " too many failed logins, try again in " +
                    WaitSeconds(retryAfter) + " seconds",
                "throttled for " + std::to_string(retryAfter.count()) + " ms");
}

}  // namespace fav::server
