#pragma once

#include <string_view>

namespace fav {

// The fewest characters a new protection password may have.
inline constexpr std::size_t kLeastProtectionPasswordChars = 8;

enum class ProtectionStrength {
    TooShort,  // refused
    Weak,      // accepted after a warning
    Fair,
    Strong,
};

// A rough judgement of a new protection password from its length in
// characters (UTF-8 code points) and its kinds of characters (lower case,
// upper case, digits, others, Hangul and other non-ASCII): a password made of
// one repeated character, or of a run like "12345678", is weak whatever its
// length.
ProtectionStrength JudgeProtectionPassword(std::string_view password);

// The Korean hint for a judgement, to show beside the box.
std::string_view ProtectionStrengthHint(ProtectionStrength strength);

}  // namespace fav
