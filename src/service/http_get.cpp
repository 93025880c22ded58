#include "service/http_get.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <exception>
#include <memory>
#include <mutex>

#include "service/code_page.h"

namespace fav {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

void EnsureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The operator's CA file, added to the store libcurl has already filled from
// the system's bundle, so both are trusted.
struct ExtraCa {
    const std::string* file = nullptr;
    bool unreadable = false;
};

CURLcode AddExtraCa(CURL*, void* sslContext, void* user) {
    auto* extra = static_cast<ExtraCa*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (X509_STORE_load_file(store, extra->file->c_str()) != 1) {
        // OpenSSL's queue would otherwise hold the reason for the next,
        // unrelated caller on this thread; the reason is told through
        // `unreadable` instead.
        ERR_clear_error();
        extra->unreadable = true;
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

void TellFailure(const HttpOptions& options, CURLcode rc, const char* detail,
                 const ExtraCa& extra) {
    if (!options.onFailure)
        return;
    std::string why = curl_easy_strerror(rc);
    if (extra.unreadable)
        why += ": cannot read the CA file " + *extra.file;
    else if (detail[0] != '\0')
        why += std::string(": ") + detail;
    options.onFailure(why);
}

// Cuts what arrives into line-ended pieces for an AnswerSink. What follows
// the last line feed waits for more; at the end it is the last piece.
class LineAssembler final {
public:
    explicit LineAssembler(const AnswerSink& sink) : sink_(sink) {}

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
};

// One GET with the program's options, its body handed to `write`.
Performed Perform(const HttpOptions& options, const std::string& url, curl_write_callback write,
                  void* writeData) {
    EnsureGlobalInit();
    // Declared before the handle, which points at them until it is gone.
    char detail[CURL_ERROR_SIZE] = {};
    ExtraCa extra{&options.extraCaFile};
    CurlHandle curl(curl_easy_init());
    if (!curl) {
        if (options.onFailure)
            options.onFailure("libcurl could not start a transfer");
        return {CURLE_FAILED_INIT, 0};
    }

    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    // The service speaks HTTP; a base URL of file:, ftp: or any other scheme
    // libcurl knows must not become a way to read something else.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Certificate and host name checks are libcurl's defaults; set them
    // anyway, as turning either off would be a silent hole.
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.extraCaFile.empty()) {
        curl_easy_setopt(curl.get(), CURLOPT_SSL_CTX_FUNCTION, &AddExtraCa);
        curl_easy_setopt(curl.get(), CURLOPT_SSL_CTX_DATA, &extra);
    }
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, 2000L);
    // No byte for 4 s while sending or receiving ends the transfer: libcurl's
    // form of a receive and send time-out.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 4L);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "favorite");
    // Every call must see the server's current state.
    struct curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                           &curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, writeData);

    Performed performed;
    performed.rc = curl_easy_perform(curl.get());
    if (performed.rc != CURLE_OK) {
        TellFailure(options, performed.rc, detail, extra);
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &performed.status);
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

std::string FailureAnswer(StreamOutcome outcome) {
    return outcome == StreamOutcome::Broken ? std::string(kHttpError) : std::string();
}

std::string HttpGet(const std::string& url) {
    return HttpGetWith(HttpOptions{}, url);
}

std::string HttpGetWith(const HttpOptions& options, const std::string& url) {
    std::string body;
    const StreamOutcome outcome = OutcomeOf(Perform(options, url, &AppendBody, &body));
    if (outcome != StreamOutcome::Complete)
        return FailureAnswer(outcome);
    return std::string(TrimTrailingBlanks(Cp949ToUtf8(body)));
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
