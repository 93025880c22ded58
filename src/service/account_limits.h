#pragma once

namespace fav {

// The longest id and password an account can have, in characters: the login
// and registration forms take no more, and the service refuses a longer id.
inline constexpr int kUserIdMaxChars = 32;
inline constexpr int kPasswordMaxChars = 20;

// A user keeps at most this many categories, and always at least one: the
// client refuses to add one more, and the service refuses it too.
inline constexpr int kMaxCategories = 10;

}  // namespace fav
