#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace fav::server::testing {

// One TCP connection to 127.0.0.1 that sends whatever bytes a test wants,
// for what no well-behaved HTTP client sends: a request a byte at a time,
// floods of headers, pipelined requests.
class RawClient final {
public:
    // A `receiveBuffer` above 0 is set before connecting, so the server sees
    // a small window (for clients that read slowly or never).
    explicit RawClient(int port, int receiveBuffer = 0);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    // False once the server has closed or reset the connection.
    bool Send(std::string_view bytes);
    // Ends this side's sending (a half-close); the answers can still be read.
    void ShutdownWrite();
    // As much of `bytes` as the socket takes without waiting; -1 once the
    // connection has ended.
    long SendNow(std::string_view bytes);
    // True while the connection is established as far as this end knows,
    // without reading anything of what waits to be read.
    bool Established() const;
    // One answer: its head, then as many body bytes as Content-Length says
    // (none for the answer to a HEAD request). "" when the connection ends or
    // `wait` passes first.
    std::string ReadAnswer(std::chrono::milliseconds wait = std::chrono::seconds(5),
                           bool toHead = false);
    // True when bytes of an answer have arrived and wait to be read (or the
    // server has closed), looking without waiting.
    bool AnythingArrived() const;
    // True when the server closes the connection within `wait`.
    bool ClosedWithin(std::chrono::milliseconds wait);

private:
    // Reads more into buffer_; false at the end of the stream or after `until`.
    bool Fill(std::chrono::steady_clock::time_point until);

    int fd_ = -1;
    std::string buffer_;
};

// The status code of an answer's first line; 0 for none.
int StatusOf(std::string_view answer);
// The body after the blank line.
std::string BodyOf(std::string_view answer);

}  // namespace fav::server::testing
