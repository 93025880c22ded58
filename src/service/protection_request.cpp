#include "service/protection_request.h"

#include <exception>

#include "service/md5.h"
#include "service/operations.h"
#include "service/url_encode.h"

namespace fav {

std::string BuildSetProtectionUrl(std::string_view baseUrl, std::string_view userId,
                                  std::string_view check, std::optional<std::int64_t> base) {
    std::string url(baseUrl);
    url += kSetProtectionScript;
    url += kScriptExtension;
    url += "?id=";
    url += URLEncode(userId);
    // The check's alphabet needs no encoding.
    url += "&check=";
    url += check;
    url += "&key=";
    std::string material(userId);
    material += check;
    material += kSetProtectionKeyWord;
    url += Md5Hex(material);
    if (base)
        url += "&base=" + std::to_string(*base);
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
    if (answer.empty())
        return SetProtectionOutcome::Unreached;
    if (IsOkAnswer(answer))
        return SetProtectionOutcome::Stored;
    if (answer.starts_with(kChangedElsewhereAnswer))
        return SetProtectionOutcome::ChangedElsewhere;
    return SetProtectionOutcome::NotOffered;
}

}  // namespace fav
