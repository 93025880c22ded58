/*
 * Holds the rules for the login and registration forms, apart from their windows. Typed input is
 * checked and the id normalised first, then the request URL is built, then the service's answer is
 * sorted into an outcome and a message. Both request builders go through BuildAccountUrl, which
 * writes the session's cipher key as a side effect. Every user-facing message is Korean UTF-8
 * text.
 */
#include "app_core/login_rules.h"

#include "service/answer_source.h"
#include "service/cipher.h"
#include "service/code_page.h"
#include "service/operations.h"
#include "service/session_state.h"
#include "service/wipe_text.h"

namespace fav {
namespace {

std::string BuildAccountUrl(std::string_view baseUrl, Op op, std::string_view id,
                            std::string_view typedPassword) {
    // The key is set from the id before EncryptText runs, and it stays set in the session whatever
    // the request's answer turns out to be.
    Session().SessionCipherKey = DeriveSessionKey(id);
    // The cipher text is as good as the password to the service.
    std::vector<std::string> values{EncryptText(typedPassword)};
    std::string url = BuildRequestUrl(baseUrl, op, id, values);
    // Only the vector's copy of the cipher text is wiped here; url keeps the value that
    // BuildRequestUrl put into it.
    WipeText(values.front());
    return url;
}

}  // namespace

std::string NormalizeUserId(std::string_view typedId) {
    return AsciiLower(TrimBlanks(typedId));
}

LoginInputProblem CheckLoginInput(std::string_view normalizedId, std::string_view typedPassword) {
    if (normalizedId.empty())
        return LoginInputProblem::EmptyId;
    if (typedPassword.empty())
        return LoginInputProblem::EmptyPassword;
    return LoginInputProblem::None;
}

SavedIdUpdate DecideSavedId(bool saveIdChecked, std::string_view savedId,
                            std::string_view normalizedId) {
    // The checkbox is on and nothing is remembered yet, so the id is saved. If an id is already
    // remembered, it is kept even when a different id was typed.
    if (saveIdChecked && savedId.empty())
        return {true, std::string(normalizedId)};
    // The checkbox is off while an id is remembered, so the remembered id is cleared.
    if (!saveIdChecked && !savedId.empty())
        return {true, {}};
    return {};
}

std::string BuildLoginCheckUrl(std::string_view baseUrl, std::string_view normalizedId,
                               std::string_view typedPassword) {
    return BuildAccountUrl(baseUrl, Op::LoginCheck, normalizedId, typedPassword);
}

LoginOutcome ClassifyLoginAnswer(std::string_view answer) {
    // The exact words of the service are tried first; only other answers are sorted by their
    // source.
    if (answer == kAnswerOk)
        return LoginOutcome::LoggedIn;
    if (answer == kAnswerNoId)
        return LoginOutcome::NoSuchId;
    if (answer == kAnswerNoPwd)
        return LoginOutcome::WrongPassword;
    switch (SourceOfAnswer(answer)) {
        case AnswerSource::NoAnswer:
            return LoginOutcome::NoConnection;
        case AnswerSource::NotTheService:
            return LoginOutcome::NotTheService;
        case AnswerSource::Service:
            break;
    }
    // The service answered, but with none of the three known words.
    return LoginOutcome::Failed;
}

namespace {

// The whole seconds after "try again in " in an answer, 0 without them.
int NamedWaitSeconds(std::string_view answer) {
    constexpr std::string_view kIn = "try again in ";
    const std::size_t at = answer.find(kIn);
    if (at == std::string_view::npos)
        return 0;
    long seconds = 0;
    // Digits are read until the first non-digit, so "try again in 90s" gives 90 and "try again in
    // soon" gives 0.
    for (std::size_t i = at + kIn.size(); i < answer.size() && answer[i] >= '0' && answer[i] <= '9';
         ++i) {
        seconds = seconds * 10 + (answer[i] - '0');
        // The cap is checked after each digit, so a long run of digits stops before the long can
        // overflow.
        if (seconds > 24 * 3600)
            return 24 * 3600;  // an answer that names more is not believed further
    }
    return static_cast<int>(seconds);
}

std::string WaitWords(int seconds) {
    if (seconds <= 0)
        return "잠시 뒤에";
    if (seconds < 60)
        return std::to_string(seconds) + "초 뒤에";
    // Minutes are rounded up: 61 s reads as 2 minutes, 120 s as 2, and 121 s as 3.
    return std::to_string((seconds + 59) / 60) + "분 뒤에";
}

}  // namespace

std::optional<RetryLater> RetryLaterOf(std::string_view answer) {
    // Leading and trailing blanks are trimmed first, so the prefixes below match an answer that
    // carries them.
    answer = TrimBlanks(answer);
    RetryLater retry;
    if (answer.starts_with("ERROR too many failed logins"))
        retry.why = RetryLater::Why::TooManyLogins;
    else if (answer.starts_with("ERROR too many registrations"))
        retry.why = RetryLater::Why::TooManyRegistrations;
    else if (answer.starts_with("ERROR server busy"))
        retry.why = RetryLater::Why::Busy;
    else
        return std::nullopt;
    // The wait is looked for anywhere in the trimmed answer, after the matched prefix or not.
    retry.seconds = NamedWaitSeconds(answer);
    return retry;
}

std::string RetryLaterMessage(const RetryLater& retry) {
    const std::string when = WaitWords(retry.seconds);
    switch (retry.why) {
        case RetryLater::Why::TooManyLogins:
            return "틀린 비밀번호로 로그인을 여러 번 시도하여 이 아이디의 로그인이 잠시 "
                   "막혔습니다. " +
                   when + " 다시 시도해 주세요.";
        case RetryLater::Why::TooManyRegistrations:
            return "짧은 시간에 너무 많은 아이디를 등록하였습니다. " + when +
                   " 다시 시도해 주세요.";
        case RetryLater::Why::Busy:
            break;
    }
    // For Busy with no named wait, the message says "in a few seconds" rather than the vaguer
    // wording WaitWords gives for 0.
    return "서비스가 지금 너무 바빠 요청을 처리하지 못했습니다. " +
           (retry.seconds > 0 ? when : std::string("몇 초 뒤에")) + " 다시 시도해 주세요.";
}

std::string LoginFailedMessage(std::string_view answer) {
    // A wait that was asked for is checked before the disabled-account words and before the plain
    // failure text.
    if (const auto retry = RetryLaterOf(answer))
        return RetryLaterMessage(*retry);
    // The service's operator stopped the account: trying other passwords
    // would not help, so the user hears whom to ask.
    if (answer.starts_with("ERROR account disabled"))
        return "이 아이디는 서비스 운영자가 사용을 막아 두었습니다. 운영자에게 문의해 주세요.";
    return "로그인을 실패 하였습니다";
}

const char* NoAnswerMessage(std::optional<TransportFailureKind> failure) {
    if (!failure)
        return kNoConnectionMessage;
    switch (*failure) {
        case TransportFailureKind::CertificateUntrusted:
            return "서비스의 인증서를 신뢰할 수 없습니다. 서비스 주소가 맞는지 확인하거나 "
                   "관리자에게 문의해 주세요.";
        case TransportFailureKind::CertificateOtherHost:
            return "서비스의 인증서가 다른 호스트의 것입니다. 서비스 주소가 맞는지 확인해 "
                   "주세요.";
        case TransportFailureKind::TimedOut:
            return "서비스의 응답이 너무 늦어 기다림을 멈추었습니다. 네트워크가 느리거나 "
                   "끊어졌을 수 있습니다. 잠시 후 다시 시도해 주세요.";
        case TransportFailureKind::ConnectionLost:
            return "서비스와의 연결이 도중에 끊어졌습니다. 네트워크 연결을 확인한 뒤 다시 "
                   "시도해 주세요.";
        case TransportFailureKind::NoConnection:
        case TransportFailureKind::AnswerTooLarge:
        // These three have no wording of their own and fall through to the general no-connection
        // message.
        case TransportFailureKind::Other:
            break;
    }
    return kNoConnectionMessage;
}

RegistrationInputProblem CheckRegistrationInput(std::string_view typedId,
                                                std::string_view typedPassword,
                                                std::string_view typedConfirmation) {
    // The password and its confirmation are not trimmed, and their comparison is exact, byte for
    // byte. The first problem found, in this order, is the one returned.
    if (TrimBlanks(typedId).empty())
        return RegistrationInputProblem::EmptyId;
    if (typedPassword.empty())
        return RegistrationInputProblem::EmptyPassword;
    if (typedConfirmation != typedPassword)
        return RegistrationInputProblem::PasswordMismatch;
    return RegistrationInputProblem::None;
}

std::string BuildAddUserUrl(std::string_view baseUrl, std::string_view normalizedId,
                            std::string_view typedPassword) {
    return BuildAccountUrl(baseUrl, Op::AddUser, normalizedId, typedPassword);
}

RegistrationOutcome ClassifyRegistrationAnswer(std::string_view answer) {
    if (answer == kAnswerOk)
        return RegistrationOutcome::Registered;
    // No exact word other than "OK" is recognised here, so an answer from the service that is not
    // "OK" is a refusal.
    switch (SourceOfAnswer(answer)) {
        case AnswerSource::NoAnswer:
            return RegistrationOutcome::NoConnection;
        case AnswerSource::NotTheService:
            return RegistrationOutcome::NotTheService;
        case AnswerSource::Service:
            break;
    }
    return RegistrationOutcome::Refused;
}

}  // namespace fav
