#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "service/secret_text.h"

namespace fav {

struct CurlContext;

// What the TLS set-up of a pooled handle's new connections needs.
struct CurlTrustCall {
    CurlContext* context = nullptr;
    bool* unreadable = nullptr;
    // Handed to libcurl as the transfer's error buffer once its connection
    // is up to TLS (see TrustPoolStore); null: nothing to hand.
    char* errorBuffer = nullptr;
};

// An easy handle for one transfer, taken from the process's pool for the
// origin of `url` (scheme, host, port) and the trusted authorities
// `extraCaFile` names ("" for the system's store alone). The pool's
// transfers run on one multi handle (CurlEngine), which keeps their
// connections between transfers and lets transfers side by side share an
// HTTP/2 connection; every handle of the pool shares the TLS sessions and
// the DNS cache, so the next request to the service skips the TCP and TLS
// handshakes or at least resumes its session. Pools are kept
// apart per CA file (known by its path and state, so a file rewritten is read
// again): a connection or session verified under an operator's CA is never
// reused by a request that does not trust that CA; and per origin. The
// cookies are kept per origin alone (KeptCookies), in memory only, so the
// session's cookie outlives a CA file rewritten during the session and goes
// back only where it came from.
//
// The handle comes reset to libcurl's defaults with the pool's share set;
// it goes back reset when the lease ends. Any thread may take a lease; a
// handle is used by one thread at a time. A detached lease is a fresh handle
// of its own, outside the pool and its share: it neither sends nor keeps the
// kept cookies, and is closed when the lease ends.
class CurlLease final {
public:
    enum class Share { Pooled, Detached };
    CurlLease(const std::string& extraCaFile, std::string_view url, Share share = Share::Pooled);
    ~CurlLease();
    CurlLease(const CurlLease&) = delete;
    CurlLease& operator=(const CurlLease&) = delete;

    // Null when libcurl could not make a handle.
    CURL* get() const { return handle_; }
    // Names the pool whose connections the handle uses (libcurl numbers
    // connections per pool).
    const void* Pool() const { return pooled_ ? context_ : static_cast<const void*>(this); }

    // Performs the transfer the handle is set up for, on the pool's
    // connections (a detached lease on its own); as curl_easy_perform.
    CURLcode Perform();

    // Sets the handle to verify servers against the pool's store, loaded once
    // per process: the system's bundle, plus the extra CA file. libcurl would
    // otherwise read and parse the whole bundle for every connection.
    // `unreadableCa` is set when a connection failed because the extra CA
    // file could not be read; it must outlive the transfer. `errorBuffer`,
    // when given, becomes the transfer's CURLOPT_ERRORBUFFER as its new
    // connection starts TLS: libcurl keeps the first error it is told, and
    // with TCP Fast Open its connect tells one that is none (the peer's
    // address asked before the SYN went), which would hide the real one.
    void TrustPoolStore(bool& unreadableCa, char* errorBuffer = nullptr);

private:
    CurlContext* context_;
    CURL* handle_ = nullptr;
    bool pooled_ = true;
    CurlTrustCall trust_;
};

// True when the last answer on the pool of `url`'s origin and `extraCaFile`
// came over HTTP/2.
bool PoolSpeaksHttp2(const std::string& extraCaFile, std::string_view url);

// The cookies kept for `url`'s origin, as a Cookie header's value
// ("name=value; …"); "" when none are kept.
SecretText KeptCookies(std::string_view url);

// Keeps the cookie of a "Set-Cookie: …" line an answer from `url` brought,
// for its origin (replacing one of the same name, or dropping it when the
// line ends it).
void KeepCookie(std::string_view url, const SecretText& line);

// Drops the cookies kept for every origin.
void ForgetKeptCookies();

// Closes the handles and the connections no transfer is using.
void CloseIdleCurlHandles();

}  // namespace fav
