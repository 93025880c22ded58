#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fav {

// The account's protection as a get_category_list answer's trailer tells it
// ("REV,<account>,<category list>,<protection revision>,<check or empty>"
// after the category lines).
struct AccountProtection {
    std::int64_t revision = 0;
    std::string check;  // empty: protection is off
    bool operator==(const AccountProtection&) const = default;
};

// None for an answer without a well-formed trailer (an older service): the
// client then goes on as it did before the service kept the protection.
std::optional<AccountProtection> ProtectionTrailerOf(std::string_view categoryListAnswer);

}  // namespace fav
