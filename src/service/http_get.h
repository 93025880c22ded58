#pragma once

#include <functional>
#include <string>
#include <string_view>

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

// How a streamed GET ended: the whole answer went to the sink, or there was
// no answer ("" from HttpGet), or the transfer broke after the answer had
// begun (kHttpError from HttpGet) and the pieces given so far are not all.
enum class StreamOutcome { Complete, NoConnection, Broken };

// The text HttpGet gives for a transfer that ended without its answer.
std::string FailureAnswer(StreamOutcome outcome);

// Takes an answer piece by piece while it arrives. Every piece is decoded from
// CP949 and ends just after a line feed, except the last, whose trailing
// blanks are removed: joined, the pieces are the text HttpGet returns, so a
// reader may work on whole lines before the transfer ends. Returning false
// stops the transfer, which then ends as Broken.
using AnswerSink = std::function<bool(std::string_view piece)>;

// HttpGetWith, handing the answer to `sink` as it arrives instead of
// returning it; same time-outs, checks and failures.
StreamOutcome HttpGetStreamed(const HttpOptions& options, const std::string& url,
                              const AnswerSink& sink);

}  // namespace fav
