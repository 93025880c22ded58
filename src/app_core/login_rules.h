#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/http_get.h"

namespace fav {

// The id as the service knows it: blanks trimmed at both ends, ASCII letters
// lower-cased.
std::string NormalizeUserId(std::string_view typedId);

enum class LoginInputProblem { None, EmptyId, EmptyPassword };

// The id is tested after normalising; the password as typed, so a password of
// blanks is a password.
LoginInputProblem CheckLoginInput(std::string_view normalizedId, std::string_view typedPassword);

// What the login does to the remembered id, before the request is sent and
// whatever its answer. A remembered id is never replaced by another one.
struct SavedIdUpdate {
    bool write = false;   // SavedId changes and the settings file is written
    std::string savedId;  // the new SavedId when write is set
};
SavedIdUpdate DecideSavedId(bool saveIdChecked, std::string_view savedId,
                            std::string_view normalizedId);

// The login_check request. Sets the session's SessionCipherKey from the id
// (kept whatever the answer) and enciphers the password under it. Throws
// CipherError or UrlEncodeError when the request cannot be built.
std::string BuildLoginCheckUrl(std::string_view baseUrl, std::string_view normalizedId,
                               std::string_view typedPassword);

enum class LoginOutcome { LoggedIn, NoSuchId, WrongPassword, NoConnection, NotTheService, Failed };

// The whole answer, case-sensitive. "" is the transport's word for a service
// it could not reach, and an answer not in the service's words (a web
// server's error page at a wrong address) is told as such, so the user is
// not sent to check an id or a password that may be right; "ERROR" and any
// other answer of the service fail.
LoginOutcome ClassifyLoginAnswer(std::string_view answer);

// What the login and registration forms say when the address answers but
// not as the service (UTF-8).
inline constexpr const char* kNotTheServiceMessage =
    "서비스 주소가 맞지 않습니다. 이 주소에서 온 응답은 즐겨찾기 서비스의 응답이 아닙니다. "
    "서비스 주소를 확인해 고쳐 주세요. (주소는 맞는데 서비스 앞의 웹 서버가 오류를 냈을 "
    "수도 있습니다.)";

// What the login and registration forms say when the service cannot be
// reached (UTF-8).
inline constexpr const char* kNoConnectionMessage =
    "서비스에 연결할 수 없습니다. 네트워크 연결을 확인해 주세요.";

// What the login and registration forms say when a request got no answer,
// by what the transport reported: a certificate is not a network fault, and
// a slow link is not a refused one (UTF-8). Nothing reported: the message
// above.
const char* NoAnswerMessage(std::optional<TransportFailureKind> failure);

// An answer by which the service asks to be asked again later: too many
// attempts (a throttled login or registration, HTTP 429) or too busy to
// check a password now (503). `seconds` is the wait the answer names, 0
// when it names none.
struct RetryLater {
    enum class Why { TooManyLogins, TooManyRegistrations, Busy } why = Why::Busy;
    int seconds = 0;
};
std::optional<RetryLater> RetryLaterOf(std::string_view answer);

// What the forms say for such an answer (UTF-8): why, and when to try again.
std::string RetryLaterMessage(const RetryLater& retry);

// What the login form says for an answer that is neither a login nor a
// refusal of the id or the password: a wait asked for, else
// "로그인을 실패 하였습니다".
std::string LoginFailedMessage(std::string_view answer);

enum class RegistrationInputProblem { None, EmptyId, EmptyPassword, PasswordMismatch };

// An id of blanks only is refused like an empty one: the service would get an
// empty id, and no login could ever use such an account.
RegistrationInputProblem CheckRegistrationInput(std::string_view typedId,
                                                std::string_view typedPassword,
                                                std::string_view typedConfirmation);

// The add_user request; sets SessionCipherKey like the login does.
std::string BuildAddUserUrl(std::string_view baseUrl, std::string_view normalizedId,
                            std::string_view typedPassword);

enum class RegistrationOutcome { Registered, NoConnection, NotTheService, Refused };

// "OK" registers; "" is no connection and an answer not in the service's
// words is not the service, as for the login; anything else is a refusal
// (the id may exist already).
RegistrationOutcome ClassifyRegistrationAnswer(std::string_view answer);

}  // namespace fav
