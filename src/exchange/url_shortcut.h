#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fav {

// Internet shortcut files (".url"): an INI file whose [InternetShortcut]
// section holds the address under URL=. Windows adds [InternetShortcut.W]
// with the address in UTF-7 when it holds characters the ANSI code page
// lacks.

// The address of a shortcut file's bytes (CP949, UTF-8 with or without a
// mark, or UTF-16): URL= of [InternetShortcut.W] decoded from UTF-7 when
// present and well formed, else URL= of [InternetShortcut]; sections and keys are matched
// without regard to case, as Windows does. Nothing when there is no address.
std::optional<std::string> ParseUrlShortcut(std::string_view fileBytes);

// The bytes of a shortcut file for `url`: CRLF lines, [InternetShortcut] and
// URL= with every byte that is not printable ASCII percent-encoded, so the file
// reads the same in any code page; for an address beyond ASCII also
// [InternetShortcut.W] with the exact address in UTF-7.
std::string RenderUrlShortcut(std::string_view url);

// Percent-encodes the bytes of a UTF-8 address that are not printable ASCII
// (and the space); everything else, existing escapes included, stays.
std::string PercentEncodeNonAscii(std::string_view url);

}  // namespace fav
