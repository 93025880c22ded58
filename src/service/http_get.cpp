#include "service/http_get.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/code_page.h"
#include "service/curl_pool.h"
#include "service/operations.h"
#include "service/wipe_text.h"

#include "favorite_version.h"

namespace fav {
namespace {

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Cuts what arrives into line-ended pieces for an AnswerSink. What follows
// the last line feed waits for more; at the end it is the last piece.
class LineAssembler final {
public:
    explicit LineAssembler(const AnswerSink& sink) : sink_(sink) {}
    // A part of a line may hold a site's login cipher text.
    ~LineAssembler() { WipeText(pending_); }
    LineAssembler(LineAssembler&&) = default;

    bool Take(std::string_view data) {
        const std::size_t lastLineFeed = data.rfind('\n');
        if (lastLineFeed == std::string_view::npos) {
            pending_.append(data);
            return true;
        }
        bool more = false;
        if (pending_.empty()) {
            more = Deliver(data.substr(0, lastLineFeed + 1));
        } else {
            pending_.append(data.substr(0, lastLineFeed + 1));
            more = Deliver(pending_);
        }
        pending_.assign(data.substr(lastLineFeed + 1));
        return more;
    }

    // A line feed never sits inside a CP949 character, so decoding line by
    // line gives what decoding the whole body would; the trailing blanks
    // HttpGet removes can only be in the last line or make it empty.
    void Finish() { sink_(TrimTrailingBlanks(Cp949ToUtf8(pending_))); }

private:
    // Most of a large answer is ASCII, which needs no decoding and no copy.
    bool Deliver(std::string_view raw) {
        return IsAscii(raw) ? sink_(raw) : sink_(Cp949ToUtf8(raw));
    }

    const AnswerSink& sink_;
    std::string pending_;
};

struct AssemblyState {
    LineAssembler lines;
    std::exception_ptr failure;  // thrown by the sink, rethrown after the transfer
};

std::size_t AssembleLines(char* data, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<AssemblyState*>(user);
    // An exception may not pass through libcurl; anything but the size taken
    // makes it stop with a write error.
    try {
        return state->lines.Take(std::string_view(data, size * count)) ? size * count : 0;
    } catch (...) {
        state->failure = std::current_exception();
        return 0;
    }
}

struct Performed {
    CURLcode rc = CURLE_OK;
    long status = 0;
    AnswerHeaders headers;
};

// Counts the body on its way to the caller's writer and stops it at the bound.
struct BoundedWriter {
    curl_write_callback write;
    void* data;
    std::size_t limit;
    std::size_t received = 0;
    bool tooLarge = false;
};

std::size_t WriteBounded(char* data, std::size_t size, std::size_t count, void* user) {
    auto* writer = static_cast<BoundedWriter*>(user);
    writer->received += size * count;
    if (writer->received > writer->limit) {
        writer->tooLarge = true;
        return 0;
    }
    return writer->write(data, size, count, writer->data);
}

// Counts the times a request goes out in one transfer. libcurl re-sends a
// request on a fresh connection by itself when a kept connection died before
// the answer's first byte, and calls this again before the second send. For
// a request that may change stored data the first send may have been stored
// (the service committed, then the connection broke), so the second is
// refused: the transfer ends as a lost connection, and the caller learns the
// change may or may not be there instead of getting it twice.
//
// One re-send is safe: a stream an HTTP/2 server never took. A server ends
// a connection with GOAWAY naming the last stream it took (nginx does so
// every 1 000 requests), and the streams after it die unprocessed with the
// connection; a stream it refused outright is the same. libcurl tells these
// only in its log, so a change over https reads its own transfer's log
// lines: the connection and stream it went on, and a GOAWAY any transfer
// of the pool read. Headers and data are never looked at: they hold the
// request's cipher texts.
struct SendGuard {
    bool change = false;
    int sends = 0;
    bool refusedResend = false;
    const void* pool = nullptr;
    long connection = -1;
    long stream = -1;
    bool untouched = false;  // the last send's stream was never taken
    // The error buffer still to hand to libcurl (see Perform), and its handle.
    CURL* curl = nullptr;
    char* errorBuffer = nullptr;
};

// The last stream each pool's connection took, from the GOAWAY it got.
struct GoawayRecord {
    std::mutex mutex;
    std::map<std::pair<const void*, long>, long> lastTaken;
};

GoawayRecord& Goaways() {
    static auto* const record = new GoawayRecord;  // outlives late transfers
    return *record;
}

int BeforeSend(void* user, char*, char*, int, int) {
    auto* guard = static_cast<SendGuard*>(user);
    if (guard->errorBuffer != nullptr)
        curl_easy_setopt(guard->curl, CURLOPT_ERRORBUFFER,
                         std::exchange(guard->errorBuffer, nullptr));
    const bool untouched = std::exchange(guard->untouched, false);
    if (++guard->sends > 1 && guard->change && !untouched) {
        guard->refusedResend = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

// The number after `mark` in `text`; -1 when there is none.
long NumberAfter(std::string_view text, std::string_view mark) {
    const std::size_t at = text.find(mark);
    if (at == std::string_view::npos)
        return -1;
    long number = -1;
    for (std::size_t i = at + mark.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        number = (number < 0 ? 0 : number * 10) + (text[i] - '0');
    return number;
}

int ReadTransferLog(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    if (type != CURLINFO_TEXT)
        return 0;
    auto* guard = static_cast<SendGuard*>(user);
    const std::string_view line(data, size);
    if (line.starts_with("Re-using existing connection #")) {
        guard->connection = NumberAfter(line, "#");
    } else if (line.starts_with("Connected to ")) {
        guard->connection = NumberAfter(line, "(#");
    } else if (line.starts_with("Using Stream ID: ")) {
        guard->stream = NumberAfter(line, "Using Stream ID: ");
    } else if (line.find("GOAWAY") != std::string_view::npos) {
        const long last = NumberAfter(line, "last_stream=");
        if (last >= 0 && guard->connection >= 0) {
            GoawayRecord& record = Goaways();
            const std::lock_guard lock(record.mutex);
            // A few connections' worth is all a re-send looks back on.
            if (record.lastTaken.size() >= 64)
                record.lastTaken.erase(record.lastTaken.begin());
            record.lastTaken[{guard->pool, guard->connection}] = last;
        }
    } else if (line.starts_with("REFUSED_STREAM")) {
        guard->untouched = true;
    } else if (line.starts_with("Connection died, retrying")) {
        GoawayRecord& record = Goaways();
        const std::lock_guard lock(record.mutex);
        const auto found = record.lastTaken.find({guard->pool, guard->connection});
        guard->untouched = found != record.lastTaken.end() && guard->stream > found->second;
    }
    return 0;
}

// How long a kept connection may have been idle and still carry a request.
// A change takes only one used moments ago, as in a burst of edits: a server
// closes idle connections after a few seconds (5 s is common), and a change
// sent just as it does would fail (above) rather than be re-sent. A read is
// simply re-sent by libcurl, so it may take an older connection.
constexpr long kChangeMaxIdleSeconds = 2;
constexpr long kReadMaxIdleSeconds = 30;

TransportFailureKind KindOf(CURLcode rc, CURL* curl, const SendGuard& guard,
                            const BoundedWriter& writer) {
    if (writer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        return TransportFailureKind::AnswerTooLarge;
    if (guard.refusedResend)
        return TransportFailureKind::ConnectionLost;
    // With TCP Fast Open libcurl counts the connect as done at once, so a
    // refused or unroutable one shows as a failed send or read (or TLS
    // set-up); the socket's error tells: only a connect that never
    // completed is refused, and nothing reached the service.
    long socketError = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &socketError);
    const bool neverConnected =
        socketError == ECONNREFUSED || socketError == ENETUNREACH || socketError == EHOSTUNREACH;
    if (neverConnected && (rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR ||
                           rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_GOT_NOTHING))
        return TransportFailureKind::NoConnection;
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return TransportFailureKind::NoConnection;
        case CURLE_OPERATION_TIMEDOUT:
            return TransportFailureKind::TimedOut;
        case CURLE_PEER_FAILED_VERIFICATION: {
            // OpenSSL judges the chain during the handshake and libcurl keeps
            // its verdict; libcurl checks the name only after a chain that
            // verified, and then the verdict is still its own "not yet
            // known" (1, never an X509 error of a chain). So an X509 error
            // means an untrusted chain, anything else the wrong host.
            long verify = X509_V_OK;
            curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
            return verify > X509_V_ERR_UNSPECIFIED ? TransportFailureKind::CertificateUntrusted
                                                   : TransportFailureKind::CertificateOtherHost;
        }
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return TransportFailureKind::CertificateUntrusted;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_SSL_CONNECT_ERROR:
            return TransportFailureKind::ConnectionLost;
        default:
            return TransportFailureKind::Other;
    }
}

void TellFailure(const HttpOptions& options, TransportFailureKind kind, CURLcode rc,
                 const char* detail, bool unreadableCa) {
    if (!options.onFailure)
        return;
    TransportFailure failure{kind, curl_easy_strerror(rc)};
    if (kind == TransportFailureKind::AnswerTooLarge)
        failure.why =
            "the answer is longer than " + std::to_string(options.limits.maxAnswerBytes) + " bytes";
    else if (unreadableCa)
        failure.why += ": cannot read the CA file " + options.extraCaFile;
    else if (kind == TransportFailureKind::ConnectionLost && rc == CURLE_ABORTED_BY_CALLBACK)
        failure.why =
            "the connection was lost before the service answered a change; it was "
            "not sent again, as the service may have stored it";
    else if (detail[0] != '\0')
        failure.why += std::string(": ") + detail;
    options.onFailure(failure);
}

// True when the header line starts with `name` (lower case, ":" included),
// whatever the case of its letters.
bool HeaderNamed(std::string_view line, std::string_view name) {
    if (line.size() <= name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((line[i] | 0x20) != name[i] && !(line[i] == ':' && name[i] == ':'))
            return false;
    }
    return true;
}

// The digits of a revision header's value, blanks around them allowed;
// nothing for anything else, so a broken header is as if none came.
std::optional<std::int64_t> RevisionValue(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (value.empty() || value.size() > 18)
        return std::nullopt;
    std::int64_t number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// What the header callback gathers: the answer's "Set-Cookie:" lines,
// without their line end (only when cookies are kept), and the revision a
// change was stored under.
struct HeaderCollector {
    bool cookies = false;
    std::vector<SecretText> setCookies;
    AnswerHeaders* headers = nullptr;
};

std::size_t CollectHeaders(char* data, std::size_t size, std::size_t count, void* user) {
    auto& collector = *static_cast<HeaderCollector*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    constexpr std::string_view kCookie = "set-cookie:";
    constexpr std::string_view kRevision = "x-favorite-revision:";
    constexpr std::string_view kBulk = "x-favorite-bulk:";
    if (collector.cookies && HeaderNamed(line, kCookie)) {
        // The session's token: held where it is wiped, never in a plain string.
        SecretText kept("Set-Cookie:");
        kept.Append(line.substr(kCookie.size()));
        collector.setCookies.push_back(std::move(kept));
    } else if (HeaderNamed(line, kRevision)) {
        collector.headers->revision = RevisionValue(line.substr(kRevision.size()));
    } else if (HeaderNamed(line, kBulk)) {
        collector.headers->bulkOffer = ParseBulkOffer(line.substr(kBulk.size()));
    }
    return size * count;
}

// Stops a held transfer whose waiter has gone; libcurl calls it about once
// a second even while nothing arrives.
int StopWhenCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const CancelToken*>(user)->Cancelled() ? 1 : 0;
}

// The service's status for a request without a live session (its body is
// "NO SESSION"); no other answer of the service has it.
constexpr long kSessionEndedStatus = 401;

bool IsHttps(std::string_view url) {
    constexpr std::string_view kScheme = "https:";
    if (url.size() < kScheme.size())
        return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if ((url[i] | 0x20) != kScheme[i])
            return false;
    }
    return true;
}

// One GET with the program's options, its body handed to `write`.
Performed Perform(const HttpOptions& options, const std::string& url, curl_write_callback write,
                  void* writeData, const std::string_view* postBody = nullptr) {
    // Declared before the lease, whose handle points at them until it is
    // reset at the lease's end.
    char detail[CURL_ERROR_SIZE] = {};
    bool unreadableCa = false;
    SendGuard guard{MayChangeStoredData(url)};
    BoundedWriter writer{write, writeData, options.limits.maxAnswerBytes};
    CurlLease lease(options.extraCaFile, url,
                    options.keepCookies ? CurlLease::Share::Pooled : CurlLease::Share::Detached);
    CURL* curl = lease.get();
    if (curl == nullptr) {
        if (options.onFailure)
            options.onFailure(TransportFailure{TransportFailureKind::Other,
                                               "libcurl could not start a transfer"});
        return {CURLE_FAILED_INIT, 0, {}};
    }

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (postBody != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(postBody->size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The service speaks HTTP; a base URL of file:, ftp: or any other scheme
    // libcurl knows must not become a way to read something else.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Certificate and host name checks are libcurl's defaults; set them
    // anyway, as turning either off would be a silent hole.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A new connection with TCP Fast Open (below) tells libcurl a false
    // error before TLS starts, and libcurl keeps only the first: over https
    // the buffer is handed over once TLS starts or, on a kept connection,
    // as the request goes.
    const bool fastOpen = IsHttps(url);
    lease.TrustPoolStore(unreadableCa, fastOpen ? detail : nullptr);
    if (fastOpen) {
        guard.curl = curl;
        guard.errorBuffer = detail;
    } else {
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    }

    // A new connection to a service this machine reached before sends its
    // first bytes (the TLS hello) in the SYN with the cookie the kernel kept,
    // so the start-up's requests are answered a round trip sooner. libcurl
    // asks the kernel for it (TCP_FASTOPEN_CONNECT) and connects as always
    // when it cannot; the kernel falls back to a plain handshake by itself
    // where it holds no cookie or the service or the path refuses the data.
    // Over https only: libcurl 7.88 never reuses a plain http connection it
    // opened so (it reads the peer's address before the SYN has gone), which
    // would cost every request a connection of its own.
    if (fastOpen)
        curl_easy_setopt(curl, CURLOPT_TCP_FASTOPEN, 1L);

    const TransferLimits& limits = options.limits;
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.stallBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTime.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    // Refused at once when the length is announced; counted otherwise.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(limits.maxAnswerBytes));

    // Every https transfer reads its log, as whichever transfer is running
    // when a GOAWAY arrives is the one libcurl tells of it.
    if (IsHttps(url)) {
        guard.pool = lease.Pool();
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &ReadTransferLog);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &guard);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN,
                     guard.change ? kChangeMaxIdleSeconds : kReadMaxIdleSeconds);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &BeforeSend);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &guard);

    // With the version, so the account's list of logged-in PCs can say
    // which program each one runs; the service reads nothing else from it.
    static const std::string userAgent = std::string("favorite/") + build::kVersionText;
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
    if (options.stop != nullptr) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &StopWhenCancelled);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, options.stop);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    // The cookies live in libcurl's engine, in memory, one jar per origin
    // whatever CA file the request trusts; no file is read or written, so none
    // outlives the run. They are sent and taken here rather than by the
    // engine during the transfer: libcurl 7.88 leaves every cookie out of a
    // request longer than 8 KiB ("Restricted outgoing cookies due to header
    // size"), and a site with a long address is such a request.
    const SecretText cookies = options.keepCookies ? KeptCookies(url)
                               : options.cookies   ? options.cookies->Clone()
                                                   : SecretText();
    if (!cookies.empty())
        curl_easy_setopt(curl, CURLOPT_COOKIE, cookies.CStr());
    Performed performed;
    HeaderCollector collector{options.keepCookies, {}, &performed.headers};
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeaders);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collector);
    // Every call must see the server's current state.
    struct curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    if (postBody != nullptr) {
        // The body goes at once: waiting for a "100 Continue" first would
        // cost a round trip, or a second where a server never sends one.
        headers = curl_slist_append(headers, "Expect:");
        headers = curl_slist_append(headers, "Content-Type: text/plain");
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                           &curl_slist_free_all);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBounded);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &writer);

    performed.rc = lease.Perform();
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &performed.status);
    for (const SecretText& line : collector.setCookies)
        KeepCookie(url, line);
    if (performed.rc != CURLE_OK) {
        TellFailure(options, KindOf(performed.rc, curl, guard, writer), performed.rc, detail,
                    unreadableCa);
    } else if (performed.status == kSessionEndedStatus && options.onSessionEnded) {
        options.onSessionEnded(url);
    }
    return performed;
}

// No status line means there never was an answer: that is "no connection";
// a transfer that broke after the answer began is a fault.
StreamOutcome OutcomeOf(const Performed& performed) {
    if (performed.rc == CURLE_OK)
        return StreamOutcome::Complete;
    return performed.status == 0 ? StreamOutcome::NoConnection : StreamOutcome::Broken;
}

}  // namespace

bool SpeaksHttp2(const HttpOptions& options, const std::string& url) {
    return PoolSpeaksHttp2(options.extraCaFile, url);
}

void CloseIdleConnections() {
    CloseIdleCurlHandles();
}

SecretText SessionCookies(const HttpOptions&, const std::string& url) {
    return KeptCookies(url);
}

void ForgetSessionCookies() {
    ForgetKeptCookies();
}

std::string FailureAnswer(StreamOutcome outcome) {
    return outcome == StreamOutcome::Broken ? std::string(kHttpError) : std::string();
}

std::string HttpGet(const std::string& url) {
    return HttpGetWith(HttpOptions{}, url);
}

std::string HttpGetWith(const HttpOptions& options, const std::string& url) {
    AnswerHeaders ignored;
    return HttpGetWithHeaders(options, url, ignored);
}

std::string HttpGetWithHeaders(const HttpOptions& options, const std::string& url,
                               AnswerHeaders& headers) {
    std::string body;
    const Performed performed = Perform(options, url, &AppendBody, &body);
    const StreamOutcome outcome = OutcomeOf(performed);
    headers = performed.headers;
    if (outcome != StreamOutcome::Complete)
        return FailureAnswer(outcome);
    std::string answer(TrimTrailingBlanks(Cp949ToUtf8(body)));
    // The answer may hold login cipher texts; the caller's copy is its own.
    WipeText(body);
    return answer;
}

std::string HttpPostWithHeaders(const HttpOptions& options, const std::string& url,
                                std::string_view body, AnswerHeaders& headers) {
    std::string answer;
    const Performed performed = Perform(options, url, &AppendBody, &answer, &body);
    const StreamOutcome outcome = OutcomeOf(performed);
    headers = performed.headers;
    if (outcome != StreamOutcome::Complete)
        return FailureAnswer(outcome);
    return std::string(TrimTrailingBlanks(Cp949ToUtf8(answer)));
}

StreamOutcome HttpGetStreamed(const HttpOptions& options, const std::string& url,
                              const AnswerSink& sink) {
    AssemblyState state{LineAssembler(sink), nullptr};
    const StreamOutcome outcome = OutcomeOf(Perform(options, url, &AssembleLines, &state));
    if (state.failure)
        std::rethrow_exception(state.failure);
    if (outcome == StreamOutcome::Complete)
        state.lines.Finish();
    return outcome;
}

}  // namespace fav
