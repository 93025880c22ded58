#include "exchange/url_shortcut.h"

#include <algorithm>

#include "exchange/text_encoding.h"
#include "exchange/utf7.h"
#include "service/code_page.h"

namespace fav {
namespace {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The value of `key` in `section` (first occurrence), quotes around the whole
// value removed as the profile functions do.
std::optional<std::string_view> ProfileValue(std::string_view text, std::string_view section,
                                             std::string_view key) {
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        std::string_view line = TrimWhitespace(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            const std::size_t close = line.find(']');
            inSection = close != std::string_view::npos &&
                        EqualsIgnoringAsciiCase(TrimWhitespace(line.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos ||
            !EqualsIgnoringAsciiCase(TrimWhitespace(line.substr(0, equals)), key))
            continue;
        std::string_view value = TrimWhitespace(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ParseUrlShortcut(std::string_view fileBytes) {
    const std::string text = DecodeTextFile(fileBytes);
    if (const auto wide = ProfileValue(text, "InternetShortcut.W", "URL"); wide && !wide->empty()) {
        // A damaged value would give a wrong address; the ANSI one is then
        // the better guess, even with "?" for the characters it lacks.
        if (std::optional<std::string> decoded = DecodeUtf7Address(*wide);
            decoded && !decoded->empty())
            return decoded;
    }
    if (const auto plain = ProfileValue(text, "InternetShortcut", "URL"); plain && !plain->empty())
        return std::string(*plain);
    return std::nullopt;
}

std::string PercentEncodeNonAscii(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::string RenderUrlShortcut(std::string_view url) {
    std::string file = "[InternetShortcut]\r\nURL=" + PercentEncodeNonAscii(url) + "\r\n";
    // As Windows does for an address beyond ASCII: the exact address in UTF-7
    // beside the escaped one, so reading the file back gives the same text.
    const bool ascii = std::all_of(url.begin(), url.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string utf7;
    if (!ascii && ConvertFromUtf8(RepairUtf8(url), "UTF-7", utf7))
        file += "[InternetShortcut.W]\r\nURL=" + utf7 + "\r\n";
    return file;
}

}  // namespace fav
