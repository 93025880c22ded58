#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fav {

// Wildcard matching of a whole text, case-sensitively and character by
// character (UTF-8): "*" any run of characters, "?" one character, "#" one
// digit 0-9, "[abc]" or "[a-z]" one character of the group, "[!abc]" one
// character outside it. A pattern with an unclosed group or a descending range
// is malformed and matches nothing.
bool MatchesWildcard(std::string_view pattern, std::string_view text);

// Whether a candidate (trimmed, lower-cased) matches an entry of a pattern
// list. The list holds the pieces of a server answer split at every line feed;
// the last piece, after the last line feed, is never an entry. An entry that
// starts or ends with "*" is a wildcard pattern; any other entry must equal
// the candidate exactly.
bool MatchesPatternList(const std::vector<std::string>& list, std::string_view candidate);

}  // namespace fav
