#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fav::server {

// How much of a request head the front buffers before it gives up.
struct HeadLimits {
    // Long enough for a site whose address and name are both at the longest
    // a value may be (see ValueLimits).
    std::size_t maxRequestLine = 65536;
    std::size_t maxHeaderCount = 100;    // header lines after the request line
    std::size_t maxHeaderBytes = 16384;  // their bytes together, line ends included
};

enum class HeadState {
    Incomplete,          // no blank line yet, and within the limits
    Complete,            // length() bytes hold the request line, headers and blank line
    RequestLineTooLong,  // answer 414
    HeadersTooLarge,     // too many header lines or bytes: answer 431
};

// Finds the end of a request head in bytes that arrive piece by piece,
// looking at each byte once however the head is split. A head ends at the
// first empty line ("\r\n"); lines end at "\n".
class RequestHeadScanner final {
public:
    explicit RequestHeadScanner(HeadLimits limits = {}) : limits_(limits) {}

    // `buffered` is everything received for this request so far: the bytes
    // seen by the last call and any that came since.
    HeadState Scan(std::string_view buffered);
    // The head's length once Scan() answered Complete.
    std::size_t length() const { return length_; }
    // Forgets the head, for the next request on the connection.
    void Reset() { *this = RequestHeadScanner(limits_); }

private:
    HeadLimits limits_;
    std::size_t scanned_ = 0;    // bytes looked at
    std::size_t lineStart_ = 0;  // where the current line begins
    std::size_t lines_ = 0;      // complete lines, the request line included
    std::size_t headerBytes_ = 0;
    std::size_t length_ = 0;
};

// True when a complete head announces a body (a Content-Length other than 0,
// or any Transfer-Encoding). No request of the protocol has one.
bool HeadAnnouncesBody(std::string_view head);

// The Content-Length of a complete head that announces one body by it
// alone: nothing with a Transfer-Encoding, two lengths or one that is no
// plain number.
std::optional<std::size_t> AnnouncedBodyLength(std::string_view head);

// The method and target of the request line, as far as they can be read;
// empty when they cannot.
struct RequestLine {
    std::string_view method;
    std::string_view target;
};
RequestLine ReadRequestLine(std::string_view head);

// What the front takes from a complete head. The rest of the head is not
// passed on: no range, compression or expectation of the client reaches the
// answer, so an answer is always sent once, whole and as stored.
struct RequestHead {
    std::string method;
    std::string target;          // as sent, query included
    std::string version;         // "HTTP/1.0" or "HTTP/1.1"
    std::string connection;      // the Connection header, "" when absent
    std::string forwardedFor;    // the last address of X-Forwarded-For
    std::string realIp;          // X-Real-IP
    std::string forwardedProto;  // X-Forwarded-Proto
    std::string cookie;          // the Cookie headers, joined by "; "
    std::string userAgent;       // the last User-Agent, its first kMaxUserAgentBytes
};
inline constexpr std::size_t kMaxUserAgentBytes = 256;

// False for a head that is not "METHOD SP TARGET SP HTTP/1.x" followed by
// "Name: value" lines: a method of capital letters, a target starting with
// "/" and no control character anywhere but a tab inside a header value.
bool ParseRequestHead(std::string_view head, RequestHead& out);

// The request line and headers that cpp-httplib gets to see: the target cut
// before its query (the query stays with the front), and the Connection
// header only.
std::string HeadForProcessing(const RequestHead& head);

// The longest path (the target before "?") a request may have.
inline constexpr std::size_t kMaxPathBytes = 4096;

}  // namespace fav::server
