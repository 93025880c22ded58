/*
 * Builds and reads the account upkeep requests: a password change, an account removal and the
 * session list. The URL builders encipher the passwords under the key derived from the user id,
 * hand them to BuildRequestUrl and wipe their own cipher texts. The checkers judge typed input
 * before any request, and WriteSessionList and ParseSessionList are the two ends of one line
 * format, so a change to one must be matched in the other.
 */
#include "service/account_care.h"

#include <charconv>

#include "service/cipher.h"
#include "service/code_page.h"
#include "service/operations.h"
#include "service/session_state.h"
#include "service/wipe_text.h"

namespace fav {
namespace {

constexpr std::size_t kHandleChars = 32;

bool IsHandle(std::string_view text) {
    if (text.size() != kHandleChars)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool ReadSeconds(std::string_view text, std::int64_t& value) {
    // At most 18 digits, so the value cannot overflow int64; a minus sign that from_chars accepts
    // is caught by value >= 0, and trailing text such as "12x" by the end check.
    if (text.empty() || text.size() > 18)
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

bool IsPrintableAscii(std::string_view text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

}  // namespace

std::string BuildChangePasswordUrl(std::string_view baseUrl, std::string_view userId,
                                   std::string_view currentPassword, std::string_view newPassword) {
    const std::string key = DeriveSessionKey(userId);
    // The cipher texts are as good as the passwords to the service.
    std::vector<std::string> values{EncryptWithKey(key, currentPassword),
                                    EncryptWithKey(key, newPassword)};
    std::string url = BuildRequestUrl(baseUrl, Op::ChangePassword, userId, values);
    // Only these local cipher texts are wiped; the returned URL still carries them.
    for (std::string& value : values)
        WipeText(value);
    return url;
}

std::string BuildDeleteAccountUrl(std::string_view baseUrl, std::string_view userId,
                                  std::string_view password) {
    std::vector<std::string> values{EncryptWithKey(DeriveSessionKey(userId), password)};
    std::string url = BuildRequestUrl(baseUrl, Op::DeleteAccount, userId, values);
    WipeText(values.front());
    return url;
}

AccountCareOutcome ClassifyAccountCareAnswer(std::string_view answer) {
    // Checked first, so an empty answer is never counted as a failure.
    if (answer.empty())
        return AccountCareOutcome::NoConnection;
    // A bare OK, or OK followed by a comma or a line feed and more data, all count as done.
    if (answer == kAnswerOk || answer.starts_with("OK,") || answer.starts_with("OK\n"))
        return AccountCareOutcome::Done;
    if (answer == kAnswerNoPwd)
        return AccountCareOutcome::WrongPassword;
    if (answer == kAnswerNoSession)
        return AccountCareOutcome::NoSession;
    if (answer.starts_with("ERROR too many failed logins") ||
        answer.starts_with("ERROR server busy"))
        return AccountCareOutcome::RetryLater;
    if (answer.starts_with("ERROR unknown script"))
        return AccountCareOutcome::NotOffered;
    return AccountCareOutcome::Failed;
}

PasswordChangeProblem CheckPasswordChange(std::string_view current, std::string_view typedNew,
                                          std::string_view typedAgain) {
    if (current.empty())
        return PasswordChangeProblem::EmptyCurrent;
    if (typedNew.empty())
        return PasswordChangeProblem::EmptyNew;
    // The checks run in this order, so an empty new password reports EmptyNew even when the repeat
    // differs.
    if (typedNew != typedAgain)
        return PasswordChangeProblem::Mismatch;
    if (typedNew == current)
        return PasswordChangeProblem::SameAsCurrent;
    return PasswordChangeProblem::None;
}

bool ConfirmsAccountRemoval(std::string_view typed, std::string_view userId) {
    // The typed text is trimmed and lower-cased, then must equal userId exactly as given; an empty
    // id never confirms.
    return !userId.empty() && AsciiLower(TrimBlanks(typed)) == userId;
}

std::string WriteSessionList(const std::vector<SessionLine>& sessions) {
    std::string out(kAnswerOk);
    out += '\n';
    out += std::to_string(sessions.size());
    for (const SessionLine& session : sessions) {
        out += '\n';
        out += session.handle;
        out += session.current ? ",Y," : ",N,";
        out += std::to_string(session.createdSeconds);
        out += ',';
        out += std::to_string(session.lastUsedSeconds);
        out += ',';
        out += session.address;
        out += ',';
        out += session.client;
    }
    return out;
}

std::optional<std::vector<SessionLine>> ParseSessionList(std::string_view answer) {
    const std::vector<std::string> lines = SplitAtLineFeeds(answer);
    if (lines.size() < 2 || lines[0] != kAnswerOk)
        return std::nullopt;
    std::int64_t count = 0;
    // The count is capped at 10000 and needs that many lines after the first two; with a count of
    // 2 and only three lines in all this returns none.
    if (!ReadSeconds(lines[1], count) || count > 10000 ||
        lines.size() < static_cast<std::size_t>(count) + 2)
        return std::nullopt;
    std::vector<SessionLine> sessions;
    sessions.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 2; i < static_cast<std::size_t>(count) + 2; ++i) {
        std::string_view rest = lines[i];
        std::string_view fields[5];
        for (std::string_view& field : fields) {
            const std::size_t comma = rest.find(',');
            if (comma == std::string_view::npos)
                return std::nullopt;
            field = rest.substr(0, comma);
            rest.remove_prefix(comma + 1);
        }
        SessionLine session;
        // One bad field rejects the entire list rather than skipping the line.
        if (!IsHandle(fields[0]) || (fields[1] != "Y" && fields[1] != "N") ||
            !ReadSeconds(fields[2], session.createdSeconds) ||
            !ReadSeconds(fields[3], session.lastUsedSeconds) || !IsPrintableAscii(fields[4]) ||
            !IsPrintableAscii(rest))
            return std::nullopt;
        session.handle = std::string(fields[0]);
        session.current = fields[1] == "Y";
        session.address = std::string(fields[4]);
        session.client = std::string(rest);
        sessions.push_back(std::move(session));
    }
    return sessions;
}

}  // namespace fav
