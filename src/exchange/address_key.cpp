/*
 * Builds a comparison key, so that different spellings of one address give one string. AddressKey
 * first reads the address through WebAddressOf, then splits off the scheme, the fragment, the
 * authority, the path and the query, and hands each part to a helper. The key lower-cases the
 * scheme and the host, drops a default port, the port's leading zeros, a trailing dot on the host
 * and a trailing slash on the path, and upper-cases percent escapes. A fragment is kept only when
 * it starts with "/" or "!".
 */
#include "exchange/address_key.h"

#include <optional>

#include "model/web_address.h"
#include "service/code_page.h"

namespace fav {
namespace {

bool IsSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// The length of "scheme:" at the start, 0 when there is none.
std::size_t SchemeLength(std::string_view url) {
    const std::size_t colon = url.find(':');
    // ":x" and "a b:c" have no scheme, so the whole text is treated as rest.
    if (colon == std::string_view::npos || colon == 0)
        return 0;
    for (std::size_t i = 0; i < colon; ++i)
        if (!IsSchemeChar(url[i]))
            return 0;
    return colon + 1;
}

std::string_view DefaultPort(std::string_view scheme) {
    if (scheme == "http:" || scheme == "ws:")
        return "80";
    if (scheme == "https:" || scheme == "wss:")
        return "443";
    if (scheme == "ftp:")
        return "21";
    // Other schemes have no default, so any port they give stays in the key.
    return {};
}

std::string HostAndPort(std::string_view authority, std::string_view scheme) {
    std::string out;
    // The last '@' ends the user part: in "a@b@host" it is "a@b@".
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        out.append(authority.substr(0, at + 1));  // user information keeps its case
        authority.remove_prefix(at + 1);
    }
    // The port follows the last ':' outside an IPv6 literal's brackets.
    const std::size_t bracket = authority.rfind(']');
    std::size_t colon = authority.rfind(':');
    // In "[::1]" the last ':' comes before ']', so there is no port; in "[::1]:8080" the port is
    // "8080".
    if (colon != std::string_view::npos && bracket != std::string_view::npos && colon < bracket)
        colon = std::string_view::npos;
    std::string_view host = authority.substr(0, colon);
    std::string_view port =
        colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    // The size check keeps a host of just "." as it is.
    if (host.size() > 1 && host.back() == '.')
        host.remove_suffix(1);
    out += AsciiLower(host);
    while (port.size() > 1 && port.front() == '0')
        port.remove_prefix(1);
    if (!port.empty() && port != DefaultPort(scheme)) {
        out.push_back(':');
        out.append(port);
    }
    return out;
}

void AppendWithEscapesInUpperCase(std::string& out, std::string_view text) {
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        // "%2f" becomes "%2F". A '%' not followed by two hex digits is copied unchanged, and other
        // letters keep their case.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2])) {
            for (int k = 1; k <= 2; ++k) {
                const char c = text[i + k];
                out.push_back(c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c);
            }
            i += 2;
        }
    }
}

bool IsRoute(std::string_view fragment) {
    return !fragment.empty() && (fragment.front() == '/' || fragment.front() == '!');
}

}  // namespace

std::string AddressKey(std::string_view url) {
    // Read as the one rule for web addresses reads it: "example.com" is
    // "http://example.com", stored by an older client or typed either way.
    const std::optional<std::string> web = WebAddressOf(url);
    // When WebAddressOf gives nothing, the text is used as given.
    if (web)
        url = *web;
    url = TrimWhitespace(url);
    const std::size_t schemeLength = SchemeLength(url);
    const std::string scheme = AsciiLower(url.substr(0, schemeLength));
    std::string key = scheme;
    std::string_view rest = url.substr(schemeLength);

    std::string_view fragment;
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (schemeLength > 0 && rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t end = rest.find_first_of("/?");
        key += "//";
        key += HostAndPort(rest.substr(0, end), scheme);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    std::string_view path = rest.substr(0, rest.find('?'));
    std::string_view query =
        path.size() < rest.size() ? rest.substr(path.size() + 1) : std::string_view();
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    AppendWithEscapesInUpperCase(key, path);
    if (!query.empty()) {
        key.push_back('?');
        AppendWithEscapesInUpperCase(key, query);
    }
    // Any other fragment is dropped, so "page#top" and "page" give the same key.
    if (IsRoute(fragment)) {
        key.push_back('#');
        key.append(fragment);
    }
    return key;
}

}  // namespace fav
