/*
 * Sends the account's protection check to the service as a keyed set_protection request and sorts
 * the answer into one of four outcomes. BuildSetProtectionUrl builds the URL from the shared
 * operation catalogue and appends the optional base revision. SetProtectionCheck fetches that URL
 * through the ServiceClient and classifies the text it gets back.
 */
#include "service/protection_request.h"

#include <exception>

#include "service/operations.h"

namespace fav {

std::string BuildSetProtectionUrl(std::string_view baseUrl, std::string_view userId,
                                  std::string_view check, std::optional<std::int64_t> base) {
    // The check's alphabet needs no encoding, so it goes as it is.
    std::string url = BuildRequestUrl(baseUrl, Op::SetProtection, userId, {std::string(check)});
    // The base goes after "&key=", so it stays outside the key material; a base of 12 adds
    // "&base=12".
    if (base) {
        url += '&';
        url += kBaseKey;
        url += '=';
        url += std::to_string(*base);
    }
    return url;
}

SetProtectionOutcome SetProtectionCheck(const ServiceClient& service, std::string_view userId,
                                        std::string_view check, std::optional<std::int64_t> base) {
    std::string url;
    try {
        url = BuildSetProtectionUrl(service.BaseUrl(), userId, check, base);
    } catch (const std::exception&) {
        // An id that cannot be encoded never had a session either.
        return SetProtectionOutcome::Unreached;
    }
    const std::string answer = service.Get(url);
    // An empty text means no answer came, so this is checked before any answer word.
    if (answer.empty())
        return SetProtectionOutcome::Unreached;
    if (IsOkAnswer(answer))
        return SetProtectionOutcome::Stored;
    if (answer.starts_with(kAnswerChangedElsewhere))
        return SetProtectionOutcome::ChangedElsewhere;
    // Any other text, an unknown script among them, counts as NotOffered.
    return SetProtectionOutcome::NotOffered;
}

}  // namespace fav
