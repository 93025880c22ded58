#pragma once

#include <string>
#include <string_view>

namespace fav {

// 32 lower-case hexadecimal digits of the MD5 digest of the text's CP949
// bytes (all of them: a Korean text is hashed whole); "" on any failure.
std::string Md5Hex(std::string_view text);

}  // namespace fav
