#pragma once

#include <string>
#include <string_view>

namespace fav {

// Charset handling for files brought in from other systems. Every result is
// valid UTF-8: bytes that do not decode become U+FFFD, so a damaged file
// never stops an import.

bool IsValidUtf8(std::string_view bytes);

// Converts from a charset iconv knows ("CP949", "UTF-16LE", "UTF-7", …).
// Returns false, leaving `out` alone, when iconv does not know the charset.
bool ConvertToUtf8(std::string_view bytes, const char* charset, std::string& out);

// A text file of unknown charset: a UTF-8 or UTF-16 byte order mark decides,
// then UTF-16 without a mark (zero bytes in every other position), then valid
// UTF-8, and CP949 (the Korean ANSI code page) otherwise.
std::string DecodeTextFile(std::string_view bytes);

// A name from the file system: file names on Linux are bytes; valid UTF-8 is
// taken as it is, anything else as CP949 (a Korean Windows folder copied
// without conversion).
std::string DecodeFileName(std::string_view bytes);

// Converts valid UTF-8 to a charset iconv knows; false when the charset is
// unknown or a character has no form in it.
bool ConvertFromUtf8(std::string_view utf8, const char* charset, std::string& out);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string RepairUtf8(std::string_view bytes);

}  // namespace fav
