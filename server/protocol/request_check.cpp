/*
 * Checks a raw query against an operation's catalogue entry before any handler runs. CheckRequest
 * splits the query with SplitQuery and refuses repeated keys. For each key the operation lists, it
 * picks a ValueKind with KindOf and applies that kind's checks, storing raw values in
 * CheckedRequest::values and the decoded id in userId. Once every value passes, it recomputes the
 * request key from the stored values and compares it in constant time, then reads the optional
 * onlyfolder and base extras. Text and Number later read the stored values and throw for a key
 * that was never checked.
 */
#include "server/protocol/request_check.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "service/code_page.h"
#include "service/url_encode.h"

namespace fav::server {
namespace {

// Besides letters and digits this admits '-', '_', '.', '*' and '~'; DecodeUserId accepts only
// these raw, plus '+' and %XX escapes.
bool IsUnreserved(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '_' || c == '.' || c == '*' || c == '~';
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Exactly 32 lower-case hex digits: an upper-case digit fails even though it names the same bytes,
// so the later comparison is always over 32 matching characters.
bool IsKeyText(std::string_view text) {
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

CheckOutcome Refuse(Refusal refusal, std::string detail) {
    return {refusal, std::move(detail)};
}

}  // namespace

// "category" is a cipher name only for the three category-name operations and a number (the
// category's index) everywhere else, so the same key is checked differently by operation; any key
// not named here falls to Cipher, which also admits an empty value.
ValueKind KindOf(Op op, std::string_view key) {
    if (key == "id")
        return ValueKind::UserId;
    if (key == "category") {
        const bool isName =
            op == Op::CheckCategoryExist || op == Op::AddCategory || op == Op::RenameCategory;
        return isName ? ValueKind::NonEmptyCipher : ValueKind::Number;
    }
    if (key == "idx" || key == "parent" || key == "pos" || key == "since" || key == "to")
        return ValueKind::Number;
    if (key == "check")
        return ValueKind::Check;
    if (key == "digest")
        return ValueKind::Digest;
    if (key == "pwd" || key == "newpwd" || key == "name")
        return ValueKind::NonEmptyCipher;
    if (key == "session")
        return ValueKind::Handle;
    if (key == "assort")
        return ValueKind::Word;
    return ValueKind::Cipher;  // url, keyword, login_id, login_pwd
}

// A key the operation never listed throws instead of yielding an empty text, so a handler reading
// a wrong key fails loudly; HandleOperation turns the throw into a 500 answer.
const std::string& CheckedRequest::Text(std::string_view key) const {
    const auto it = values.find(key);
    if (it == values.end())
        throw std::logic_error("value not checked");
    return it->second;
}

// Parses the stored text again on each call; since the check already passed Number values through
// ParseIndex, only a key of another kind can reach the throw.
std::int32_t CheckedRequest::Number(std::string_view key) const {
    std::int32_t value = 0;
    if (!ParseIndex(Text(key), value))
        throw std::logic_error("value is no number");
    return value;
}

// Example: "a=1&&b&c=x=y" gives (a,"1"), (b,""), (c,"x=y"): the empty piece is dropped, a piece
// without '=' gets an empty value and only the first '=' splits. The views point into rawQuery,
// which must outlive the result.
std::vector<std::pair<std::string_view, std::string_view>> SplitQuery(std::string_view rawQuery) {
    std::vector<std::pair<std::string_view, std::string_view>> pieces;
    while (!rawQuery.empty()) {
        const std::size_t amp = rawQuery.find('&');
        const std::string_view piece = rawQuery.substr(0, amp);
        // With no '&' left the rest is cleared so the loop ends after the last piece; a trailing
        // '&' leaves an empty rest with the same effect.
        rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
        if (piece.empty())
            continue;
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            pieces.emplace_back(piece, std::string_view());
        } else {
            pieces.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
        }
    }
    return pieces;
}

bool DecodeUserId(std::string_view raw, std::string& decoded) {
    // This first pass checks only the raw syntax; for "%4" at the end, i + 2 equals the size and
    // the escape is refused as cut short.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '%') {
            if (i + 2 >= raw.size())
                return false;
            if (!IsHex(raw[i + 1]) || !IsHex(raw[i + 2]))
                return false;
            i += 2;
        } else if (c != '+' && !IsUnreserved(c)) {
            return false;
        }
    }
    std::string text;
    if (!URLDecode(raw, text))
        return false;
    // Cp949ToUtf8 marks bytes that are no CP949 with U+FFFD.
    if (text.find("\xEF\xBF\xBD") != std::string::npos)
        return false;
    // Refuses C0 controls and DEL; bytes from 0x80 up pass, as they belong to multi-byte UTF-8
    // sequences.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    // decoded is written only on success, so a refusal leaves the caller's string as it was.
    decoded = std::move(text);
    return true;
}

bool IsBase64Url(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              c == '-' || c == '_')) {
            return false;
        }
    }
    return true;
}

bool IsCipherText(std::string_view text) {
    constexpr std::size_t kTagBytes = 16;
    // A length of 4n+1 is refused: a single leftover character holds 6 bits, not a whole byte.
    if (!IsBase64Url(text) || text.size() % 4 == 1)
        return false;
    // Decoded size is 3 bytes per full group of four plus one byte less than the leftover count;
    // 22 characters give 15 + 1 = 16 bytes and pass, while 20 give 15 and are refused.
    if (text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1) < kTagBytes)
        return false;
    // The last character's bits past the final byte are zero in any text an
    // encoder wrote; anything else decodes to no byte string at all.
    const char last = text.back();
    // Maps the last character back to its 6-bit value; IsBase64Url already limited it, so the
    // final branch sees only '-' (62) or '_' (63).
    int value = 0;
    if (last >= 'A' && last <= 'Z') {
        value = last - 'A';
    } else if (last >= 'a' && last <= 'z') {
        value = last - 'a' + 26;
    } else if (last >= '0' && last <= '9') {
        value = last - '0' + 52;
    } else {
        value = last == '-' ? 62 : 63;
    }
    // Two leftover characters carry 12 bits for one byte, so the low 4 bits must be zero; three
    // carry 18 bits for two bytes, so the low 2 must be. "AQ" passes (Q is 16, decoding to 0x01),
    // "AR" is refused.
    switch (text.size() % 4) {
        case 2:
            return (value & 0x0F) == 0;
        case 3:
            return (value & 0x03) == 0;
        default:
            return true;
    }
}

// Only digits are allowed, so no sign or blanks; reading into 64 bits lets "9999999999" parse and
// then fail the int32 bound. Leading zeros pass: "007" gives 7.
bool ParseIndex(std::string_view text, std::int32_t& value) {
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    std::int64_t wide = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), wide);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    if (wide > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(wide);
    return true;
}

// out is reset first so nothing of an earlier request survives; after a refusal it may still hold
// the decoded id, which HandleOperation uses to name the user in its answer.
CheckOutcome CheckRequest(const OperationSpec& operation, std::string_view rawQuery,
                          const ValueLimits& limits, CheckedRequest& out) {
    out = CheckedRequest{};
    out.operation = &operation;
    // The keys are views into rawQuery; the transparent comparator lets find take a literal
    // without building a string.
    std::map<std::string_view, std::string_view, std::less<>> given;
    for (const auto& [key, value] : SplitQuery(rawQuery)) {
        if (!given.emplace(key, value).second) {
            // Two values for one key: which one the key was computed over is
            // anybody's guess.
            return Refuse(Refusal::DuplicateParameter, "duplicate parameter");
        }
    }

    // Keys are checked in catalogue order and the first failure decides the refusal; keys the
    // catalogue does not list are never checked here.
    for (std::string_view key : operation.queryKeys) {
        const auto it = given.find(key);
        if (it == given.end()) {
            return Refuse(Refusal::MissingParameter, "missing parameter " + std::string(key));
        }
        const std::string_view value = it->second;
        const std::string name(key);
        switch (KindOf(operation.op, key)) {
            case ValueKind::UserId: {
                // Each character is at most two CP949 bytes, each "%XX".
                if (value.size() > limits.maxUserIdChars * 6) {
                    return Refuse(Refusal::Oversized, "oversized parameter id");
                }
                std::string id;
                if (!DecodeUserId(value, id)) {
                    return Refuse(Refusal::BrokenEncoding, "broken encoding in parameter id");
                }
                // The limit counts UTF-8 characters after decoding; the raw-size test above only
                // bounds the work, e.g. a limit of 20 admits up to 120 raw characters.
                if (Utf8Length(id) > limits.maxUserIdChars) {
                    return Refuse(Refusal::Oversized, "oversized parameter id");
                }
                // Refused when empty or when trimming blanks would shorten it.
                if (id.empty() || TrimBlanks(id).size() != id.size()) {
                    return Refuse(Refusal::BadValue, "bad value for parameter id");
                }
                out.userId = std::move(id);
                break;
            }
            case ValueKind::Number: {
                std::int32_t number = 0;
                // Tested before parsing so an overlong number is refused as Oversized (413) rather
                // than BadValue (400).
                if (value.size() > 10) {
                    return Refuse(Refusal::Oversized, "oversized parameter " + name);
                }
                if (!ParseIndex(value, number)) {
                    return Refuse(Refusal::BadValue, "bad value for parameter " + name);
                }
                out.values.emplace(name, std::string(value));
                break;
            }
            case ValueKind::Cipher:
            case ValueKind::NonEmptyCipher: {
                // Size comes before content so an overlong value is refused without scanning; an
                // empty value passes only for Cipher.
                if (value.size() > limits.maxCipherChars) {
                    return Refuse(Refusal::Oversized, "oversized parameter " + name);
                }
                if (value.empty()) {
                    if (KindOf(operation.op, key) == ValueKind::NonEmptyCipher)
                        return Refuse(Refusal::BadValue, "empty parameter " + name);
                } else if (!IsCipherText(value)) {
                    return Refuse(Refusal::BadValue, "bad value for parameter " + name);
                }
                out.values.emplace(name, std::string(value));
                break;
            }
            case ValueKind::Check: {
                // An empty check passes: the loop below runs zero times.
                if (value.size() > kMaxCheckChars) {
                    return Refuse(Refusal::Oversized, "oversized parameter " + name);
                }
                for (char c : value) {
                    const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                                         (c >= 'a' && c <= 'z') || c == '_' || c == '.' || c == '-';
                    if (!allowed)
                        return Refuse(Refusal::BadValue, "bad value for parameter " + name);
                }
                out.values.emplace(name, std::string(value));
                break;
            }
            case ValueKind::Handle: {
                // Longer than 32 is Oversized; shorter, or any digit outside lower-case hex, is
                // BadValue.
                if (value.size() > kSessionHandleChars) {
                    return Refuse(Refusal::Oversized, "oversized parameter " + name);
                }
                const bool hex = std::all_of(value.begin(), value.end(), [](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                });
                if (value.size() != kSessionHandleChars || !hex) {
                    return Refuse(Refusal::BadValue, "bad value for parameter " + name);
                }
                out.values.emplace(name, std::string(value));
                break;
            }
            // There is no Oversized case here: every length other than 32 is BadValue.
            case ValueKind::Digest: {
                if (value.size() != 32) {
                    return Refuse(Refusal::BadValue, "bad value for parameter " + name);
                }
                for (char c : value) {
                    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                        return Refuse(Refusal::BadValue, "bad value for parameter " + name);
                }
                out.values.emplace(name, std::string(value));
                break;
            }
            case ValueKind::Word: {
                // Up to 16 lower-case ASCII letters; an empty word passes this check.
                if (value.size() > 16) {
                    return Refuse(Refusal::Oversized, "oversized parameter " + name);
                }
                for (char c : value) {
                    if (c < 'a' || c > 'z') {
                        return Refuse(Refusal::BadValue, "bad value for parameter " + name);
                    }
                }
                out.values.emplace(name, std::string(value));
                break;
            }
        }
    }

    // Checked only after every value, because ComputeRequestKey reads them back through out.Text;
    // an operation with an empty keyWord carries no key. The key is read from given directly.
    if (!operation.keyWord.empty()) {
        const auto it = given.find("key");
        if (it == given.end())
            return Refuse(Refusal::WrongKey, "missing key");
        if (!IsKeyText(it->second))
            return Refuse(Refusal::WrongKey, "wrong key");
        const std::string expected =
            ComputeRequestKey(operation, out.userId,
                              [&](std::string_view key) -> std::string { return out.Text(key); });
        // CRYPTO_memcmp takes the same time wherever the bytes differ; the size test guards the
        // fixed 32-byte read of expected.
        if (expected.size() != 32 || CRYPTO_memcmp(expected.data(), it->second.data(), 32) != 0) {
            return Refuse(Refusal::WrongKey, "wrong key");
        }
    }

    const auto onlyFolder = given.find("onlyfolder");
    // Only the exact value "yes" sets it; any other value, or none, leaves it false without a
    // refusal.
    out.onlyFolder = onlyFolder != given.end() && onlyFolder->second == "yes";
    // base is optional, but when present it must be a plain decimal within int32, though it is
    // stored in 64 bits.
    if (const auto base = given.find(kBaseKey); base != given.end()) {
        std::int32_t revision = 0;
        if (!ParseIndex(base->second, revision))
            return Refuse(Refusal::BadValue, "bad value for parameter base");
        out.base = revision;
    }
    // A default CheckOutcome has refusal None, so ok() is true.
    return {};
}

}  // namespace fav::server
