#include "model/web_address.h"

#include "service/code_page.h"

namespace fav {
namespace {

bool IsAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// Whether the text starts with a scheme ("mailto:", "file:", "c:"). A name
// followed by a port ("localhost:8080", "example.com:81/x") is no scheme:
// browsers read it as a host too. "http:" and "https:" always name their
// scheme: "http:80/x" is a malformed web address, never the host "http".
bool NamesAScheme(std::string_view text) {
    if (text.empty() || !IsAsciiAlpha(text.front()))
        return false;
    const std::string lower = AsciiLower(text.substr(0, 6));
    if (lower.starts_with("http:") || lower.starts_with("https:"))
        return true;
    std::size_t i = 1;
    while (i < text.size() && (IsAsciiAlpha(text[i]) || IsAsciiDigit(text[i]) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    if (i >= text.size() || text[i] != ':')
        return false;
    std::size_t digits = i + 1;
    while (digits < text.size() && IsAsciiDigit(text[digits]))
        ++digits;
    const bool portFollows = digits > i + 1 && (digits == text.size() || text[digits] == '/' ||
                                                text[digits] == '?' || text[digits] == '#');
    return !portFollows;
}

// RFC 3986's unreserved and sub-delimiter characters and "%": what may stand
// in user information.
bool IsUserInfoCharacter(char c) {
    constexpr std::string_view kAllowed = "-._~%!$&'()*+,;=";
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || kAllowed.find(c) != std::string_view::npos ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool IsValidPort(std::string_view port) {
    // "http://file:///x" is a host "file" with an empty port to a parser,
    // and a file address to whoever wrote it: an empty port is refused.
    if (port.empty() || port.size() > 5)
        return false;
    unsigned value = 0;
    for (const char c : port) {
        if (!IsAsciiDigit(c))
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

bool IsValidHostAndPort(std::string_view hostPort) {
    std::string_view host = hostPort;
    std::string_view port;
    if (hostPort.starts_with('[')) {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos || close < 2)
            return false;
        for (const char c : hostPort.substr(1, close - 1)) {
            if (!IsAsciiDigit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') &&
                c != ':' && c != '.')
                return false;
        }
        const std::string_view rest = hostPort.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return false;
        return rest.empty() || IsValidPort(rest.substr(1));
    }
    const std::size_t colon = hostPort.rfind(':');
    if (colon != std::string_view::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
        if (!IsValidPort(port))
            return false;
    }
    // A host name as browsers take it: letters, digits, "-", "." and "_"
    // (and the bytes of an international name), never starting with "-" or ".".
    if (host.empty() || host.front() == '.' || host.front() == '-')
        return false;
    for (const char c : host) {
        if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != '-' && c != '.' && c != '_' &&
            static_cast<unsigned char>(c) < 0x80)
            return false;
    }
    return true;
}

std::string BlanksEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out.push_back(c);
    }
    return out;
}

}  // namespace

bool IsWellFormedWebAddress(std::string_view url) {
    const std::string lower = AsciiLower(url.substr(0, 8));
    std::size_t start = 0;
    if (lower.starts_with("http://"))
        start = 7;
    else if (lower.starts_with("https://"))
        start = 8;
    else
        return false;
    for (const char c : url) {
        if (IsControl(c))
            return false;
    }
    std::string_view authority = url.substr(start);
    const std::size_t end = authority.find_first_of("/?#");
    if (end != std::string_view::npos)
        authority = authority.substr(0, end);
    // A browser reads "\" as "/" in a web address: a host cannot hold one.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        for (const char c : authority.substr(0, at)) {
            if (!IsUserInfoCharacter(c) && c != ':')
                return false;
        }
        authority.remove_prefix(at + 1);
    }
    return IsValidHostAndPort(authority);
}

std::optional<std::string> WebAddressOf(std::string_view text) {
    const std::string_view trimmed = TrimWhitespace(text);
    if (trimmed.empty())
        return std::nullopt;
    std::string address(trimmed);
    if (!NamesAScheme(trimmed))
        address = "http://" + address;
    if (!IsWellFormedWebAddress(address))
        return std::nullopt;
    // The scheme, in lower case, is all that precedes the first ":".
    for (char& c : address) {
        if (c == ':')
            break;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return BlanksEscaped(address);
}

std::string ExportedAddress(std::string_view stored) {
    if (auto address = WebAddressOf(stored))
        return std::move(*address);
    return BlanksEscaped(TrimWhitespace(stored));
}

}  // namespace fav
