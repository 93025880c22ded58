#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/service_client.h"

namespace fav {

// The account's protection check kept at the service (Op::SetProtection,
// an addition an older service does not offer); `base`, when given, names
// the protection revision this computer saw, after the key.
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
