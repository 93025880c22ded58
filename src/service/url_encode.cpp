/*
 * Encodes a user text as a query value over its CP949 bytes, and decodes such a value back; an
 * overlong text is reported to stderr and refused with UrlEncodeError.
 */
#include "service/url_encode.h"

#include <cstdio>

#include "service/code_page.h"
#include "service/hex_digit.h"

namespace fav {
namespace {

bool IsSafe(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '_' || c == '.' || c == '*';
}

void ReportAndThrow(const std::string& description) {
    // Written where an operator finds it; the program keeps no other log.
    std::fprintf(stderr,
                 "\r\n\r\nError Object : Quorbit.URLTools,\r\n"
                 "Error Method : Public Function URLEncode(URLStr As String) As String,\r\n"
                 "Error Number : 6,\r\n"
                 "Error Source : favorite,\r\n"
                 "Error Description : %s\r\n",
                 description.c_str());
    throw UrlEncodeError(description);
}

}  // namespace

std::string URLEncode(std::string_view urlStr) {
    const std::string_view text = TrimBlanks(urlStr);
    // The limit counts characters of the trimmed text, not bytes, so surrounding blanks never
    // count.
    if (Utf8Length(text) > kUrlEncodeMaxChars) {
        ReportAndThrow("Overflow: the text is longer than 32766 characters");
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string bytes = Utf8ToCp949(text);
    std::string out;
    // An escape takes three output bytes per input byte at most, so the loop never reallocates.
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if (IsSafe(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            // High nibble first: the byte 0x2C becomes "%2C".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

bool URLDecode(std::string_view encoded, std::string& decoded) {
    std::string bytes;
    bytes.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%') {
            // An escape needs two more characters: "%4" at the end fails, with decoded left
            // untouched.
            if (i + 2 >= encoded.size())
                return false;
            const int hi = HexDigitValue(encoded[i + 1]);
            const int lo = HexDigitValue(encoded[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            // For "%2C", 2 * 16 + 12 gives 44; i then skips both digits.
            bytes.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    // Only a fully decoded text replaces the caller's string.
    decoded = Cp949ToUtf8(bytes);
    return true;
}

}  // namespace fav
