#pragma once

#include <cstddef>
#include <string_view>

namespace fav::server {

// How much of a request head the front buffers before it gives up.
struct HeadLimits {
    std::size_t maxRequestLine = 8192;   // cpp-httplib refuses longer targets anyway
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

// The method and target of the request line, as far as they can be read;
// empty when they cannot.
struct RequestLine {
    std::string_view method;
    std::string_view target;
};
RequestLine ReadRequestLine(std::string_view head);

}  // namespace fav::server
