#pragma once

#include <string>
#include <string_view>

namespace fav {

// The service and favorite.ini speak CP949 (the Korean ANSI code page); the
// program holds every text as UTF-8.

// Characters CP949 lacks become '?'; invalid UTF-8 bytes become '?' as well.
std::string Utf8ToCp949(std::string_view utf8);

// Bytes that are no valid CP949 become U+FFFD, so a broken body can never
// make the caller fail.
std::string Cp949ToUtf8(std::string_view cp949);

// Whether every byte is ASCII: such a text reads the same in CP949 and UTF-8.
bool IsAscii(std::string_view text);

// Number of Unicode characters in a UTF-8 text (invalid bytes count one each).
std::size_t Utf8Length(std::string_view utf8);

// Blanks are spaces only: tabs and line ends are kept, as the protocol expects.
std::string_view TrimBlanks(std::string_view text);
std::string_view TrimTrailingBlanks(std::string_view text);
// Spaces, tabs and line ends at both ends removed: for texts read from files
// and addresses, where a stray line end is never meant.
std::string_view TrimWhitespace(std::string_view text);

// ASCII lower-casing; non-ASCII bytes (Korean) are left alone.
std::string AsciiLower(std::string_view text);

}  // namespace fav
