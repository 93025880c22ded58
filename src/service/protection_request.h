#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/service_client.h"

namespace fav {

// The script that keeps the account's protection check at the service (an
// addition an older service does not offer): its key is
// Md5Hex(id + check + "protection"), and `base`, when given, names the
// protection revision this computer saw, after the key.
inline constexpr std::string_view kSetProtectionScript = "set_protection";
inline constexpr std::string_view kSetProtectionKeyWord = "protection";
inline constexpr std::string_view kChangedElsewhereAnswer = "ERROR changed elsewhere";

// Throws UrlEncodeError when the id cannot be encoded.
std::string BuildSetProtectionUrl(std::string_view baseUrl, std::string_view userId,
                                  std::string_view check, std::optional<std::int64_t> base);

enum class SetProtectionOutcome {
    Stored,
    ChangedElsewhere,  // another computer changed the protection since `base`
    NotOffered,        // an older service, or a refusal: nothing kept there
    Unreached,         // no answer
};

SetProtectionOutcome SetProtectionCheck(const ServiceClient& service, std::string_view userId,
                                        std::string_view check, std::optional<std::int64_t> base);

}  // namespace fav
