// The server's query parsing on arbitrary queries: the split, the id's
// decoding, URLDecode, the number and cipher-text checks and CheckRequest.
// The first byte picks the operation of the catalogue; the rest is the raw
// query.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../model/fuzz_session.h"
#include "server/protocol/request_check.h"
#include "service/cipher.h"
#include "service/code_page.h"
#include "service/url_encode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fav;
    using namespace fav::server;
    using fuzzing::Require;
    // An empty input has no selector byte, so it is skipped before data[0] is read.
    if (size == 0)
        return 0;
    const auto operations = AllOperations();
    // The modulo maps any first byte onto the catalogue. For example, with 40 operations, byte 85
    // would pick 85 % 40 = 5.
    const OperationSpec& operation = operations[data[0] % operations.size()];
    // The view borrows the remaining size - 1 bytes from data without copying and is not
    // NUL-terminated, so every parser below must honour its length.
    const std::string_view query(reinterpret_cast<const char*>(data + 1), size - 1);

    // A piece must not hold an &. Only the key is checked for =, so a value may still contain one.
    for (const auto& [key, value] : SplitQuery(query)) {
        Require(
            key.find('&') == std::string_view::npos && value.find('&') == std::string_view::npos,
            "pieces end at &");
        Require(key.find('=') == std::string_view::npos, "a key ends at the first =");
    }

    std::string decoded;
    // The decoded id is checked only when DecodeUserId accepts the query. Every byte must be at
    // least 0x20 and must not be 0x7F.
    if (DecodeUserId(query, decoded)) {
        for (unsigned char c : decoded)
            Require(c >= 0x20 && c != 0x7F, "a decoded id holds no control character");
        // The client's encoding of an id it can send (it trims blanks)
        // decodes to the same id.
        if (TrimBlanks(decoded).size() == decoded.size() && !decoded.empty()) {
            // The round trip runs only for non-empty ids that TrimBlanks leaves unchanged. An id
            // with outer blanks is one the client never sends as is.
            std::string again;
            Require(DecodeUserId(URLEncode(decoded), again) && again == decoded,
                    "URLEncode inverts DecodeUserId");
        }
    }
    // Both the result and the return value are ignored. The call runs only so that a crash or
    // memory error inside URLDecode shows up.
    std::string urlDecoded;
    (void)URLDecode(query, urlDecoded);

    // Starting at -1 means a ParseIndex that reports success without writing a value fails the
    // check below.
    std::int32_t number = -1;
    if (ParseIndex(query, number))
        Require(number >= 0, "indices are never negative");

    // Passing the shape check must imply base64url of at least 22 characters. Decrypting under the
    // fuzz key then usually throws CipherError, which is swallowed, while any other exception
    // escapes to the fuzzer.
    if (IsCipherText(query)) {
        Require(IsBase64Url(query) && query.size() >= 22, "a cipher text is base64url of the tag");
        try {
            (void)DecryptWithKey(fuzzing::kFuzzSessionKey, query);
        } catch (const CipherError&) {
            // Expected for nearly every input: it was not made under this key.
        }
    }
    // This is the converse check: encrypting any non-empty query under 512 bytes must give a text
    // that IsCipherText accepts.
    if (!query.empty() && query.size() < 512) {
        Require(IsCipherText(EncryptWithKey(fuzzing::kFuzzSessionKey, query)),
                "every cipher text passes the shape check");
    }

    CheckedRequest request;
    // CheckRequest runs with default-constructed ValueLimits, and the values it accepts are
    // written into request.
    const CheckOutcome outcome = CheckRequest(operation, query, ValueLimits{}, request);
    // ok() must agree with Refusal::None in both directions, so neither can report success alone.
    Require(outcome.ok() == (outcome.refusal == Refusal::None), "ok means no refusal");
    if (outcome.ok()) {
        // Only an accepted request is examined, one query key of the chosen operation at a time,
        // by the kind KindOf gives that key.
        for (std::string_view key : operation.queryKeys) {
            switch (KindOf(operation.op, key)) {
                case ValueKind::UserId:
                    Require(!request.userId.empty(), "a checked id is not empty");
                    break;
                case ValueKind::Number:
                    Require(request.Number(key) >= 0, "checked numbers parse");
                    break;
                case ValueKind::Cipher:
                    // A plain Cipher value may be empty, whereas a NonEmptyCipher value below must
                    // always have the cipher-text shape.
                    Require(request.Text(key).empty() || IsCipherText(request.Text(key)),
                            "checked cipher texts have the shape");
                    break;
                case ValueKind::NonEmptyCipher:
                    Require(IsCipherText(request.Text(key)), "checked names are cipher texts");
                    break;
                case ValueKind::Word:
                    Require(request.Text(key).size() <= 16, "checked words are short");
                    break;
                case ValueKind::Check:
                    Require(request.Text(key).size() <= kMaxCheckChars,
                            "checked protection checks are short");
                    break;
                case ValueKind::Handle:
                    // Session handles must have exactly kSessionHandleChars characters, not at
                    // most.
                    Require(request.Text(key).size() == kSessionHandleChars,
                            "checked session handles have their length");
                    break;
                case ValueKind::Digest:
                    Require(request.Text(key).size() == 32, "checked digests are MD5s");
                    break;
            }
        }
    }
    // libFuzzer expects 0 from every run; failed checks are reported through Require, not through
    // this value.
    return 0;
}
