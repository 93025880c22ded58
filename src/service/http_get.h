#pragma once

#include <string>

namespace fav {

// Fetches a URL with one synchronous GET and returns the body decoded from
// CP949 with trailing blanks removed. Returns "" when no connection or
// response could be had (refused, unresolvable, time-out before an answer),
// and "ERROR" when the transfer broke after the answer had begun. The HTTP
// status is not examined: an error page's body is returned like any other.
// Time-outs: 2 s to connect, 4 s without progress while sending or receiving.
std::string HttpGet(const std::string& url);

// The texts HttpGet gives for its two failures.
inline constexpr const char* kHttpError = "ERROR";

}  // namespace fav
