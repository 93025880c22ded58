#include "service/safe_to_long.h"

#include <charconv>

#include "service/code_page.h"

namespace fav {

std::int32_t SafeToLong(std::string_view text) {
    std::string_view s = TrimBlanks(text);
    // from_chars takes a '-' but no '+': a leading '+' is dropped here, and
    // a second sign after it ("+-5") makes no number.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-')
            return 0;
    }
    if (s.empty())
        return 0;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return 0;
    return value;
}

}  // namespace fav
