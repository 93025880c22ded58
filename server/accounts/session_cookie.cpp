/*
 * Reads the session token out of a Cookie header by splitting it on semicolons and trimming spaces
 * and tabs. It also builds the Set-Cookie values that start or end a session, and both share the
 * same Path and flags.
 */
#include "server/accounts/session_cookie.h"

namespace fav::server {
namespace {

std::string_view TrimSpace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string Attributes(bool secure) {
    std::string text = "; Path=/; HttpOnly; SameSite=Strict";
    if (secure)
        text += "; Secure";
    return text;
}

}  // namespace

// The first pair whose trimmed name equals the cookie name wins, and pairs without '=' are
// skipped. "a=1; favorite_session= x " yields "x".
std::string_view SessionCookieIn(std::string_view cookieHeader) {
    while (!cookieHeader.empty()) {
        const std::size_t end = cookieHeader.find(';');
        const std::string_view pair = TrimSpace(cookieHeader.substr(0, end));
        // With no ';' left, the pair just taken was the last one, so the header becomes empty and
        // the loop ends.
        cookieHeader =
            end == std::string_view::npos ? std::string_view() : cookieHeader.substr(end + 1);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && TrimSpace(pair.substr(0, eq)) == kSessionCookieName)
            return TrimSpace(pair.substr(eq + 1));
    }
    return {};
}

std::string SessionCookieHeader(std::string_view token, bool secure) {
    return std::string(kSessionCookieName) + "=" + std::string(token) + Attributes(secure);
}

std::string EndedSessionCookieHeader(bool secure) {
    // An empty value with Max-Age=0, carrying the same Path and flags as the cookie that
    // SessionCookieHeader set.
    return std::string(kSessionCookieName) + "=; Max-Age=0" + Attributes(secure);
}

}  // namespace fav::server
