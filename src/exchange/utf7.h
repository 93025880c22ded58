#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fav {

// Decodes a UTF-7 value (RFC 2152) as Windows writes it into a shortcut's
// [InternetShortcut.W] section, to UTF-8. Strict where a lenient decoder
// would hand back a wrong address: nothing when a byte is not ASCII, a "+"
// opens no base64 run, a run ends with bits that are not padding, a
// surrogate is unpaired, or a decoded character is a control character.
std::optional<std::string> DecodeUtf7Address(std::string_view utf7);

}  // namespace fav
