#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fav {

// The one rule for web addresses: what the site editor stores, what the
// import takes, what both exports write and what either way of opening a
// site (a double-click, the address bar's button) hands to a browser.
//
// A text is a web address when, trimmed of white space, and with "http://" put in front of
// one that names no scheme at all ("example.com/x", "127.0.0.1:8000/x"), it
// is well formed (IsWellFormedWebAddress). It is written with its scheme in
// lower case and every blank inside it as "%20"; nothing else changes.
// Nothing for any other scheme (file:, ftp:, javascript:, mailto:) or a
// malformed address ("http:80/x", "http:/x", "a b c"): such an address is
// neither stored, imported nor opened.
std::optional<std::string> WebAddressOf(std::string_view text);

// What an export writes for a stored address: the web address, or for one
// the rule refuses (stored by an older client), the stored text trimmed with
// its blanks as "%20", so no site is lost and both exports agree.
std::string ExportedAddress(std::string_view stored);

// Whether an address is one the client hands to a browser: "http://" or
// "https://" in any case, a host (a name, an IPv4 address or a bracketed
// IPv6 address, with optional user information and port) and nothing but
// printable characters. "http:/x", "HTTP:file:///x" and every other scheme
// are not.
bool IsWellFormedWebAddress(std::string_view url);

// The words for an address the rule refuses, the same wherever it is
// refused: the site editor, the import's list and the openings.
inline constexpr std::string_view kNotWebAddressWords =
    "http:// 또는 https://로 시작하는 올바른 웹 주소가 아닙니다";

}  // namespace fav
