#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace fav {

// Raised for a text the encoder refuses; the request being built is abandoned.
class UrlEncodeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kUrlEncodeMaxChars = 32766;

// Makes a user text safe as a query value: blanks trimmed at both ends, the
// characters 0-9 A-Z a-z - _ . * kept, a blank as "+", every other character
// as its CP949 bytes in uppercase %XX ("?" for a character CP949 lacks).
// Throws UrlEncodeError for a text of more than 32 766 characters, after
// writing a report of the failure to stderr.
std::string URLEncode(std::string_view urlStr);

// The inverse, for the server: "+" is a blank and %XX a byte, and the bytes
// are read as CP949. Returns false on a broken escape.
bool URLDecode(std::string_view encoded, std::string& decoded);

}  // namespace fav
