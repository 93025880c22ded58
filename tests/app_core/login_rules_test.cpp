/*
 * Tests the login screen's rules: normalizing the id, checking input in a fixed order, deciding
 * whether to rewrite the remembered id, and sorting the service's answer text into outcomes. It
 * also covers the messages for failures and waits, and the URLs built for login and registration.
 * Answers are matched whole and case-sensitively. Empty text means no connection. Service-style
 * words that are not an exact known answer are Failed, while lower-case ok, HTML, JSON, web-server
 * pages and blanks are NotTheService.
 */
#include "app_core/login_rules.h"

#include <gtest/gtest.h>

#include "service/cipher.h"
#include "service/md5.h"
#include "service/session_state.h"

namespace fav {
namespace {

TEST(NormalizeUserId, TrimsBlanksAndLowerCasesAscii) {
    EXPECT_EQ(NormalizeUserId("  Alice  "), "alice");
    // Non-ASCII letters pass through unchanged; only ASCII is lowered.
    EXPECT_EQ(NormalizeUserId("홍길동ABC"), "홍길동abc");
    EXPECT_EQ(NormalizeUserId("   "), "");
    EXPECT_EQ(NormalizeUserId("\tTab"), "\ttab");  // only blanks are trimmed
}

// The id is checked first, so both empty gives EmptyId. The password is taken as typed, so blanks
// alone count as a password.
TEST(CheckLoginInput, IdFirstThenPasswordAsTyped) {
    EXPECT_EQ(CheckLoginInput("", "pw"), LoginInputProblem::EmptyId);
    EXPECT_EQ(CheckLoginInput("", ""), LoginInputProblem::EmptyId);
    EXPECT_EQ(CheckLoginInput("a", ""), LoginInputProblem::EmptyPassword);
    EXPECT_EQ(CheckLoginInput("a", "   "), LoginInputProblem::None);
}

TEST(DecideSavedId, FollowsTheCheckBoxButNeverReplacesAnotherId) {
    struct Case {
        bool checked;
        const char* saved;
        const char* id;
        bool write;
        const char* newSaved;
    };
    // When checked, the box writes only if no id is saved yet; when unchecked, it writes an empty
    // saved id whenever one exists, whoever logs in.
    const Case cases[] = {
        {true, "", "alice", true, "alice"},   // remember
        {true, "alice", "alice", false, ""},  // already remembered
        {true, "alice", "bob", false, ""},    // the first id stays
        {false, "alice", "alice", true, ""},  // forget
        {false, "alice", "bob", true, ""},    // forget, whoever logs in
        {false, "", "alice", false, ""},      // nothing to do
    };
    for (const Case& c : cases) {
        const SavedIdUpdate update = DecideSavedId(c.checked, c.saved, c.id);
        EXPECT_EQ(update.write, c.write) << c.checked << c.saved << c.id;
        // savedId is compared only when write is true; otherwise its value is not part of the
        // rule.
        if (update.write) {
            EXPECT_EQ(update.savedId, c.newSaved) << c.checked << c.saved << c.id;
        }
    }
}

TEST(ClassifyLoginAnswer, WholeAnswerCaseSensitive) {
    struct Case {
        const char* answer;
        LoginOutcome outcome;
    };
    // Only the three exact answers map to their outcomes. A trailing newline or space after them
    // already makes Failed.
    const Case cases[] = {
        {"OK", LoginOutcome::LoggedIn},
        {"NO ID", LoginOutcome::NoSuchId},
        {"NO PWD", LoginOutcome::WrongPassword},
        {"OK\n", LoginOutcome::Failed},
        {"NO ID ", LoginOutcome::Failed},
        {"", LoginOutcome::NoConnection},
        {"ERROR", LoginOutcome::Failed},
        {"NO", LoginOutcome::Failed},
        {"FAIL", LoginOutcome::Failed},
        {"ERROR too many failed logins", LoginOutcome::Failed},
        // Not in the service's words: another site or a web server's page at
        // the address, never a wrong password.
        {"OK,1", LoginOutcome::Failed},
        {"ERROR: no database", LoginOutcome::Failed},
        {"ok", LoginOutcome::NotTheService},
        {"Ok", LoginOutcome::NotTheService},
        {"<html>500</html>", LoginOutcome::NotTheService},
        {"<!DOCTYPE html>\n<title>404 Not Found</title>", LoginOutcome::NotTheService},
        {"404 page not found", LoginOutcome::NotTheService},
        {"Not Found", LoginOutcome::NotTheService},
        {"Cannot GET /login_check.vkp", LoginOutcome::NotTheService},
        {"{\"error\":\"not found\"}", LoginOutcome::NotTheService},
        {"   ", LoginOutcome::NotTheService},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyLoginAnswer(c.answer), c.outcome) << "[" << c.answer << "]";
}

// Only the exact "OK" registers; "OK " is Refused, and lower-case or HTML is NotTheService, as for
// login.
TEST(ClassifyRegistrationAnswer, OnlyOkRegistersAndNoAnswerIsNoConnection) {
    struct Case {
        const char* answer;
        RegistrationOutcome outcome;
    };
    const Case cases[] = {
        {"OK", RegistrationOutcome::Registered},
        {"", RegistrationOutcome::NoConnection},
        {"EXIST", RegistrationOutcome::Refused},
        {"ERROR", RegistrationOutcome::Refused},
        {"OK ", RegistrationOutcome::Refused},
        {"ok", RegistrationOutcome::NotTheService},
        {"<html>500</html>", RegistrationOutcome::NotTheService},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyRegistrationAnswer(c.answer), c.outcome) << "[" << c.answer << "]";
}

// A certificate fault is not a network fault; an unknown cause is told as no
// connection, never as a wrong password.
TEST(NoAnswerMessage, OnePerKindOfFailure) {
    struct Case {
        std::optional<TransportFailureKind> failure;
        const char* says;
    };
    // No failure, NoConnection and Other all share the no-connection message; each certificate,
    // timeout and dropped-connection kind has its own text.
    const Case cases[] = {
        {std::nullopt, kNoConnectionMessage},
        {TransportFailureKind::NoConnection, kNoConnectionMessage},
        {TransportFailureKind::Other, kNoConnectionMessage},
        {TransportFailureKind::CertificateUntrusted, "인증서를 신뢰할 수 없습니다"},
        {TransportFailureKind::CertificateOtherHost, "다른 호스트"},
        {TransportFailureKind::TimedOut, "너무 늦어"},
        {TransportFailureKind::ConnectionLost, "도중에 끊어졌습니다"},
    };
    for (const Case& c : cases) {
        const std::string message = NoAnswerMessage(c.failure);
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        // No message may contain the word for password, so no transport failure reads as a wrong
        // password.
        EXPECT_EQ(message.find("패스워드"), std::string::npos) << message;
    }
}

TEST(RetryLater, TheServicesWaitIsToldInItsWords) {
    struct Case {
        const char* answer;
        const char* says;  // "" for an answer that asks no wait
    };
    // A count in seconds is shown as seconds up to some size. 300 seconds becomes 5 minutes and 61
    // becomes 2, rounded up. A count too large to fit is capped at 1440 minutes. Text with no
    // count gets a general wait, and lower-case text gets none.
    const Case cases[] = {
        {"ERROR too many failed logins, try again in 7 seconds", "7초 뒤에 다시 시도해 주세요"},
        {"ERROR too many failed logins, try again in 300 seconds", "5분 뒤에 다시 시도해 주세요"},
        {"ERROR too many failed logins, try again in 61 seconds", "2분 뒤에"},
        // An older service names no wait.
        {"ERROR too many failed logins, try again later", "잠시 뒤에 다시 시도해 주세요"},
        {"ERROR too many registrations, try again in 6 seconds", "6초 뒤에"},
        {"ERROR server busy, try again shortly", "몇 초 뒤에 다시 시도해 주세요"},
        {"ERROR server busy", "바빠"},
        {"ERROR too many failed logins, try again in 99999999999999999999 seconds", "1440분 뒤에"},
        {"ERROR", ""},
        {"error too many failed logins", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string message = LoginFailedMessage(c.answer);
        // An empty says marks an answer that asks no wait; such an answer gets the plain failure
        // message.
        if (*c.says == '\0') {
            EXPECT_FALSE(RetryLaterOf(c.answer).has_value());
            EXPECT_EQ(message, "로그인을 실패 하였습니다");
        } else {
            ASSERT_TRUE(RetryLaterOf(c.answer));
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
    }
    // An account its operator disabled says so rather than "failed", and
    // nothing of it reads as a wait.
    EXPECT_FALSE(RetryLaterOf("ERROR account disabled"));
    EXPECT_NE(LoginFailedMessage("ERROR account disabled").find("운영자"), std::string::npos);
    EXPECT_NE(LoginFailedMessage("ERROR too many failed logins, try again in 3 seconds")
                  .find("로그인을 여러 번"),
              std::string::npos);
}

// Order: id, where blanks alone count as empty; then password; then a case-sensitive comparison of
// the two passwords. Blanks around a password are kept and still match.
TEST(CheckRegistrationInput, FourOutcomes) {
    EXPECT_EQ(CheckRegistrationInput("", "a", "a"), RegistrationInputProblem::EmptyId);
    EXPECT_EQ(CheckRegistrationInput("   ", "a", "a"), RegistrationInputProblem::EmptyId);
    EXPECT_EQ(CheckRegistrationInput("bob", "", ""), RegistrationInputProblem::EmptyPassword);
    EXPECT_EQ(CheckRegistrationInput("bob", "Pw", "pw"),
              RegistrationInputProblem::PasswordMismatch);
    EXPECT_EQ(CheckRegistrationInput("bob", "pw", ""), RegistrationInputProblem::PasswordMismatch);
    EXPECT_EQ(CheckRegistrationInput("bob", " pw ", " pw "), RegistrationInputProblem::None);
}

// The request carries the id URL-encoded, the password enciphered under the
// key derived from the id, and the MD5 key over id, cipher text and key word.
TEST(AccountRequests, CarryEncipheredPasswordAndKey) {
    struct Case {
        // Both builders take the base address, the id and the password in that order.
        std::string (*build)(std::string_view, std::string_view, std::string_view);
        const char* script;
        const char* keyWord;
    };
    const Case cases[] = {
        {&BuildLoginCheckUrl, "login_check", "emqpqtsqvn"},
        {&BuildAddUserUrl, "add_user", "vzyiwnb"},
    };
    for (const Case& c : cases) {
        // Resets the global session so that what the builder writes into it is checked from a
        // clean start.
        Session() = SessionState{};
        // The space and & in the id show the URL encoding as + and %26; the blanks around the
        // password stay inside the enciphered text.
        const std::string url = c.build("http://h/", "a b&c", " pass ");
        const std::string key = DeriveSessionKey("a b&c");
        // Building stores the key derived from the raw id in the session.
        ASSERT_EQ(Session().SessionCipherKey, key);
        const std::string enc = EncryptWithKey(key, " pass ");
        EXPECT_EQ(url, std::string("http://h/") + c.script + ".vkp?id=a+b%26c&pwd=" + enc +
                           "&key=" + Md5Hex("a b&c" + enc + c.keyWord));
        // Building the request neither logs in nor sets the current user.
        EXPECT_TRUE(Session().CurrentUserId.empty());
        EXPECT_FALSE(Session().IsLoggedIn);
    }
}

}  // namespace
}  // namespace fav
