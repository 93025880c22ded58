#pragma once

#include <string>
#include <string_view>

namespace fav::server {

// The cookie that carries a session's token.
inline constexpr std::string_view kSessionCookieName = "favorite_session";

// The value of the session cookie in a Cookie header ("a=1; favorite_session=…"),
// or "" when it holds none.
std::string_view SessionCookieIn(std::string_view cookieHeader);

// The Set-Cookie value that gives the client a session: kept by the client
// for its run only, never shown to a page's script, never sent along by a
// request another site starts, and over https only when the client came
// over https.
std::string SessionCookieHeader(std::string_view token, bool secure);

// The Set-Cookie value that makes the client drop the session cookie.
std::string EndedSessionCookieHeader(bool secure);

}  // namespace fav::server
