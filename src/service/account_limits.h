#pragma once

namespace fav {

// The longest id and password an account can have, in characters: the login
// and registration forms take no more, and the service refuses a longer id.
inline constexpr int kUserIdMaxChars = 32;
inline constexpr int kPasswordMaxChars = 20;

}  // namespace fav
