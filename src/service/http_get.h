#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/bulk_add.h"
#include "service/cancel_token.h"
#include "service/secret_text.h"

namespace fav {

// Why a request got no answer or broke off, in the kinds a form tells the user
// apart: a certificate is not a network fault, and a slow link is not a
// refusal.
enum class TransportFailureKind {
    NoConnection,          // refused, unresolvable, no route
    TimedOut,              // the connect, stall or total limit cut a slow link
    CertificateUntrusted,  // no trusted issuer, expired, or the CA file unreadable
    CertificateOtherHost,  // a trusted certificate, but for another host
    ConnectionLost,        // dropped during the request or its answer
    AnswerTooLarge,        // longer than TransferLimits::maxAnswerBytes
    Other,                 // anything else libcurl reports (a scheme refused, …)
};

struct TransportFailure {
    TransportFailureKind kind = TransportFailureKind::Other;
    // In libcurl's words with our detail: never the URL, whose query carries
    // the user's cipher texts.
    std::string why;
    // A handler written for the reason alone still fits onFailure.
    operator const std::string&() const { return why; }
};

// How long a transfer may take and how much it may bring. The defaults fit a
// link with 2 s of latency each way (a TLS connect there takes four to six
// such legs) and the largest list the service is meant for; they still end a
// server that trickles or never stops sending. Tests make them tiny.
struct TransferLimits {
    // Until the connection, TLS included, is up.
    std::chrono::milliseconds connect{30'000};
    // A transfer slower than `stallBytesPerSecond` for `stallTime` ends. It
    // covers the wait for the answer too, so the service's own work counts.
    std::chrono::seconds stallTime{30};
    long stallBytesPerSecond = 64;
    // The whole transfer, connect included.
    std::chrono::milliseconds total{300'000};
    // The answer's body, before decoding.
    std::size_t maxAnswerBytes = std::size_t{256} << 20;
};

// What the program tells the transport beyond each URL.
struct HttpOptions {
    // A PEM file of certificate authorities trusted for https in addition to
    // the system's store: an operator's own CA. Empty: the system's store only.
    std::string extraCaFile;
    TransferLimits limits;
    // Told why a request got no answer or broke off. The request's own answer
    // stays "" or kHttpError, so callers keep telling the two apart as before.
    // Runs on the requesting thread.
    std::function<void(const TransportFailure& failure)> onFailure;
    // Cookies: by default every request sends the cookies the service set
    // (the session) and keeps the ones it sets, in memory, for its origin
    // only. False: the request leaves them alone, sending `cookies` instead
    // and keeping nothing it is sent (a password check that must not replace
    // the session, a logout that ends the session it names).
    bool keepCookies = true;
    // "name=value; …", only when keepCookies is false: the session's token,
    // wiped by its last holder.
    std::shared_ptr<const SecretText> cookies;
    // Told when the service answered 401: the session has ended, whatever the
    // request was. With the URL, to name a change that was refused. Runs on
    // the requesting thread.
    std::function<void(const std::string& url)> onSessionEnded;
    // Ends the transfer within about a second once set, as a lost connection:
    // for a held request whose waiter has gone (a logout), so it does not
    // keep its connection until the service answers. Must outlive the call.
    const CancelToken* stop = nullptr;
};

// Fetches a URL with one synchronous GET and returns the body decoded from
// CP949 with trailing blanks removed. Returns "" when no connection or
// response could be had (refused, unresolvable, time-out before an answer, a
// server certificate that fails verification, a scheme other than http and
// https), and "ERROR" when the transfer broke after the answer had begun. The
// HTTP status is not examined: an error page's body is returned like any
// other. Time-outs and the size bound are TransferLimits' defaults. https
// verifies the server's certificate and name against the system's trust
// store.
//
// Connections are kept and TLS sessions resumed across calls, and any thread
// may call. A request that may change stored data (MayChangeStoredData) is
// sent at most once: libcurl re-sends a request by itself when a kept
// connection dies before the answer's first byte, and for a change that
// re-send is refused, so the call fails as a lost connection instead (the
// service may or may not have stored it).
std::string HttpGet(const std::string& url);

// HttpGet with the program's options: its extra CA and whom to tell why a
// request failed. (Not an overload, so &HttpGet stays a ServiceFetch.)
std::string HttpGetWith(const HttpOptions& options, const std::string& url);

// What an answer's headers told beyond its body.
struct AnswerHeaders {
    // "X-Favorite-Revision": the account revision a change was stored under,
    // from a service that follows several PCs; none from an older one.
    std::optional<std::int64_t> revision;
    // "X-Favorite-Bulk": what one favorite_bulk_add may carry, from a
    // service that takes it; none from an older one.
    std::optional<BulkOffer> bulkOffer;
};

// HttpGetWith, also telling what the answer's headers said.
std::string HttpGetWithHeaders(const HttpOptions& options, const std::string& url,
                               AnswerHeaders& headers);

// The same as a POST of `body`, sent as it is (the bulk add's): same
// time-outs, checks, failures and answer. Sent at most once, as any change.
std::string HttpPostWithHeaders(const HttpOptions& options, const std::string& url,
                                std::string_view body, AnswerHeaders& headers);

// True when the last answer from the origin of `url` (through the pool of
// `options`' CA file) came over HTTP/2: requests sent side by side then go
// as streams of one connection. False before any answer.
bool SpeaksHttp2(const HttpOptions& options, const std::string& url);

// Closes the connections kept for later requests that no transfer is using
// now, so a server sees them end at once instead of at its idle time-out
// (at a logout, or when a test stops its server).
void CloseIdleConnections();

// The cookies kept for the origin of `url`, as a Cookie header's value; ""
// for none. They are the origin's whatever CA file `options` names.
SecretText SessionCookies(const HttpOptions& options, const std::string& url);

// Drops every kept cookie: at a logout, so the next user starts without the
// last one's session.
void ForgetSessionCookies();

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
