#pragma once

#include <cstdint>
#include <string_view>

namespace fav {

// A 32-bit signed integer from a decimal text with optional blanks around it
// and an optional sign; 0 for any text that is not such a number or does not
// fit.
std::int32_t SafeToLong(std::string_view text);

}  // namespace fav
