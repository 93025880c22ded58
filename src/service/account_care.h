#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fav {

// The requests by which a user looks after the account itself: a new
// password, the sessions of the account's PCs, the account's removal. An
// older service offers none of them and answers each as an unknown script.
//
// The passwords go as the login sends them: enciphered under the key the id
// gives (DeriveSessionKey), which no password change touches, so the names
// stored under it stay readable. Throws CipherError or UrlEncodeError when a
// request cannot be built.
std::string BuildChangePasswordUrl(std::string_view baseUrl, std::string_view userId,
                                   std::string_view currentPassword, std::string_view newPassword);
std::string BuildDeleteAccountUrl(std::string_view baseUrl, std::string_view userId,
                                  std::string_view password);

// What an answer to one of them means to the user.
enum class AccountCareOutcome {
    Done,
    WrongPassword,  // "NO PWD": the password given is not the account's
    RetryLater,     // throttled or busy (RetryLaterOf tells how long)
    NoSession,      // this PC's session has ended
    NotOffered,     // an older service: no such script
    NoConnection,   // no answer at all
    Failed,         // anything else
};
AccountCareOutcome ClassifyAccountCareAnswer(std::string_view answer);

enum class PasswordChangeProblem {
    None,
    EmptyCurrent,
    EmptyNew,
    Mismatch,       // the new one typed twice differently
    SameAsCurrent,  // nothing would change
};
// The registration's rule for the new password (not empty, typed the same
// twice), and a change that changes something.
PasswordChangeProblem CheckPasswordChange(std::string_view current, std::string_view typedNew,
                                          std::string_view typedAgain);

// The typed confirmation of a removal names the account: blanks around it
// and the case of ASCII letters do not matter, as for the id at a login.
bool ConfirmsAccountRemoval(std::string_view typed, std::string_view userId);

// One live session of the account as session_list tells it.
struct SessionLine {
    std::string handle;                // names it to end_session; 32 lower-case hex digits
    bool current = false;              // the session of the PC that asked
    std::int64_t createdSeconds = 0;   // since 1970, UTC
    std::int64_t lastUsedSeconds = 0;  // as the service last wrote it
    std::string address;               // the client's address as the service saw it
    std::string client;                // what the client said it is, or ""
};

// "OK", the count, then one line a session:
// "<handle>,<Y|N>,<created>,<last used>,<address>,<client>", the client
// last, as it may hold commas. The address and the client are printable
// ASCII (the service keeps nothing else of them).
std::string WriteSessionList(const std::vector<SessionLine>& sessions);
// None for an answer that is no session list (an older service, a refusal,
// a line that breaks the form). Lines past the count are left to later
// additions.
std::optional<std::vector<SessionLine>> ParseSessionList(std::string_view answer);

}  // namespace fav
