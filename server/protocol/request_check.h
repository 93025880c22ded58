#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/account_limits.h"
#include "service/operations.h"

namespace fav::server {

// Size limits on query values; a longer value is refused as oversized.
struct ValueLimits {
    std::size_t maxUserIdChars = kUserIdMaxChars;
    // 18 416 bytes of text: an address of 16 KiB, or a name of 4 096
    // characters in any script (a browser's longest title), each with room.
    std::size_t maxCipherChars = 24576;
};

enum class Refusal {
    None,
    MissingParameter,
    DuplicateParameter,
    Oversized,
    BrokenEncoding,
    BadValue,
    WrongKey,
};

// What a query value of one operation must look like.
enum class ValueKind {
    UserId,          // CP949 percent-encoded, the only encoded value
    Number,          // plain decimal, 0 … 2^31-1
    Cipher,          // a cipher text, or empty (site keyword, login id, …)
    NonEmptyCipher,  // a cipher text, not empty (names, the login secret)
    Word,            // a few lower-case letters (get_lists' assort)
    Check,           // the protection check: [A-Za-z0-9_.-], at most 128, may be empty
    Handle,          // a session's handle: 32 lower-case hex digits
    Digest,          // an MD5: 32 lower-case hexadecimal digits
};
inline constexpr std::size_t kMaxCheckChars = 128;
inline constexpr std::size_t kSessionHandleChars = 32;
ValueKind KindOf(Op op, std::string_view key);

// A request that passed every check: its values by query key, raw as sent,
// except the user id, which is decoded to UTF-8.
struct CheckedRequest {
    const OperationSpec* operation = nullptr;
    std::string userId;
    std::map<std::string, std::string, std::less<>> values;
    bool onlyFolder = false;
    // "&base=N" after the key: the revision the change was based on.
    std::optional<std::int64_t> base;

    const std::string& Text(std::string_view key) const;
    // Only for keys of kind Number, which the check has already parsed.
    std::int32_t Number(std::string_view key) const;
};

struct CheckOutcome {
    Refusal refusal = Refusal::None;
    std::string detail;  // names the parameter; never carries a value
    bool ok() const { return refusal == Refusal::None; }
};

// Checks a raw query (the text after "?", not decoded) against the
// operation's catalogue entry: every query key present once, each value of the
// right kind and size, the user id decodable, and the request key equal to the
// one computed from the catalogue. Keys the operation does not list are
// ignored, except "onlyfolder=yes", which sets onlyFolder, and "base", which
// must then be a plain decimal number.
CheckOutcome CheckRequest(const OperationSpec& operation, std::string_view rawQuery,
                          const ValueLimits& limits, CheckedRequest& out);

// The pieces of a raw query, split at "&" and at the first "=", empty pieces
// dropped. Nothing is decoded.
std::vector<std::pair<std::string_view, std::string_view>> SplitQuery(std::string_view rawQuery);

// Strict decoding of the id: only unreserved characters, "+" and %XX escapes
// may appear, and the bytes must be valid CP949 without control characters.
bool DecodeUserId(std::string_view raw, std::string& decoded);

bool IsBase64Url(std::string_view text);
// True when the text can be a non-empty cipher text of the name cipher:
// base64url without padding that decodes whole (no dangling bits) to at least
// the 16-byte tag.
bool IsCipherText(std::string_view text);
bool ParseIndex(std::string_view text, std::int32_t& value);

}  // namespace fav::server
