#pragma once

#include <functional>
#include <string>

namespace fav {

// What the program tells the transport beyond each URL.
struct HttpOptions {
    // A PEM file of certificate authorities trusted for https in addition to
    // the system's store: an operator's own CA. Empty: the system's store only.
    std::string extraCaFile;
    // Told why a request got no answer or broke off, in libcurl's words (a
    // refused connection, a certificate that failed, a CA file that cannot be
    // read). The request's own answer stays "" or kHttpError, so callers keep
    // telling the two apart as before. Runs on the requesting thread; the URL
    // is not passed, as its query carries the user's cipher texts.
    std::function<void(const std::string& why)> onFailure;
};

// Fetches a URL with one synchronous GET and returns the body decoded from
// CP949 with trailing blanks removed. Returns "" when no connection or
// response could be had (refused, unresolvable, time-out before an answer, a
// server certificate that fails verification, a scheme other than http and
// https), and "ERROR" when the transfer broke after the answer had begun. The
// HTTP status is not examined: an error page's body is returned like any
// other. Time-outs: 2 s to connect, 4 s without progress while sending or
// receiving. https verifies the server's certificate and name against the
// system's trust store.
std::string HttpGet(const std::string& url);

// HttpGet with the program's options: its extra CA and whom to tell why a
// request failed. (Not an overload, so &HttpGet stays a ServiceFetch.)
std::string HttpGetWith(const HttpOptions& options, const std::string& url);

// The texts HttpGet gives for its two failures.
inline constexpr const char* kHttpError = "ERROR";

}  // namespace fav
