/*
 * Holds the login and registration form rules, free of widgets: normalising the typed id, checking
 * inputs in a fixed order, deciding whether the saved id changes, building the account request
 * URLs and mapping the service's answer strings to outcomes. Both URL builders share one helper,
 * which sets the session's cipher key from the id before it enciphers the password.
 */
#include "app/login_rules.h"

#include "service/cipher.h"
#include "service/code_page.h"
#include "service/operations.h"
#include "service/session_state.h"

namespace fav {
namespace {

std::string BuildAccountUrl(std::string_view baseUrl, Op op, std::string_view id,
                            std::string_view typedPassword) {
    // Set before the password is enciphered; each call replaces the session key with the key of
    // the id being sent.
    Session().SessionCipherKey = DeriveSessionKey(id);
    const std::string enciphered = EncryptText(typedPassword);
    return BuildRequestUrl(baseUrl, op, id, {enciphered});
}

}  // namespace

std::string NormalizeUserId(std::string_view typedId) {
    // Trimmed, then lowered in ASCII only: "  Kim " becomes "kim".
    return AsciiLower(TrimBlanks(typedId));
}

LoginInputProblem CheckLoginInput(std::string_view normalizedId, std::string_view typedPassword) {
    if (normalizedId.empty())
        return LoginInputProblem::EmptyId;
    if (typedPassword.empty())
        return LoginInputProblem::EmptyPassword;
    return LoginInputProblem::None;
}

// The saved id changes only when the box and the store disagree. Checked with nothing saved stores
// the id; unchecked with an id saved clears it. Checked with "lee" already saved, while "kim" logs
// in, returns no update and keeps "lee".
SavedIdUpdate DecideSavedId(bool saveIdChecked, std::string_view savedId,
                            std::string_view normalizedId) {
    if (saveIdChecked && savedId.empty())
        return {true, std::string(normalizedId)};
    if (!saveIdChecked && !savedId.empty())
        return {true, {}};
    return {};
}

std::string BuildLoginCheckUrl(std::string_view baseUrl, std::string_view normalizedId,
                               std::string_view typedPassword) {
    return BuildAccountUrl(baseUrl, Op::LoginCheck, normalizedId, typedPassword);
}

LoginOutcome ClassifyLoginAnswer(std::string_view answer) {
    if (answer == kAnswerOk)
        return LoginOutcome::LoggedIn;
    if (answer == kAnswerNoId)
        return LoginOutcome::NoSuchId;
    if (answer == kAnswerNoPwd)
        return LoginOutcome::WrongPassword;
    // Only the known answers are matched first, so an empty answer is left to mean no connection,
    // and any other text means failure.
    if (answer.empty())
        return LoginOutcome::NoConnection;
    return LoginOutcome::Failed;
}

RegistrationInputProblem CheckRegistrationInput(std::string_view typedId,
                                                std::string_view typedPassword,
                                                std::string_view typedConfirmation) {
    // The id is trimmed only for this test, so an id of blanks alone counts as empty.
    if (TrimBlanks(typedId).empty())
        return RegistrationInputProblem::EmptyId;
    if (typedPassword.empty())
        return RegistrationInputProblem::EmptyPassword;
    // This runs after the empty test, so an empty password with an empty confirmation reports
    // EmptyPassword, not a mismatch.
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
    if (answer.empty())
        return RegistrationOutcome::NoConnection;
    return RegistrationOutcome::Refused;
}

}  // namespace fav
