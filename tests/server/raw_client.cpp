/*
 * Drives one blocking loopback TCP socket so tests can send raw bytes to the server and read whole
 * HTTP answers back. Fill is the only method that appends to buffer_, and poll bounds each of its
 * waits by a deadline the caller fixes once. ReadAnswer cuts exactly one answer off the front of
 * buffer_, so the bytes of a following pipelined answer stay there for the next call. A failed
 * socket or connect leaves fd_ at -1, which connected() reports. StatusOf and BodyOf take apart an
 * answer that ReadAnswer returned.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace fav::server::testing {

using Clock = std::chrono::steady_clock;

RawClient::RawClient(int port, int receiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    if (receiveBuffer > 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the socket is closed and fd_ reset to -1, so the destructor does not close it
    // again and connected() is false.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool RawClient::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE, which would end the whole test process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 also counts as failure, so the loop cannot spin on a send that makes no
        // progress.
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void RawClient::ShutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

long RawClient::SendNow(std::string_view bytes) {
    for (;;) {
        // MSG_DONTWAIT makes only this call non-blocking, leaving the socket blocking for Send and
        // Fill.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        // A full send buffer gives 0, so callers can tell "no room now" apart from a broken
        // connection (-1).
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

bool RawClient::Established() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    // TCP_INFO reads this end's state from the kernel, so nothing is taken from the receive queue.
    if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    return info.tcpi_state == TCP_ESTABLISHED;
}

bool RawClient::Fill(Clock::time_point until) {
    for (;;) {
        // The time left is recomputed on each pass, so retries after EINTR share one deadline:
        // with 5000 ms given and 1200 ms already spent, poll gets 3800.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        // Returns after a single recv; callers loop until what has arrived is enough.
        return true;
    }
}

bool RawClient::AnythingArrived() const {
    // Bytes that Fill has already buffered count as arrived, because poll no longer sees them.
    if (!buffer_.empty())
        return true;
    pollfd p{fd_, POLLIN, 0};
    int ready = 0;
    do {
        // A timeout of 0 makes poll only look; a peer that has closed also reports readable.
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

std::string RawClient::ReadAnswer(std::chrono::milliseconds wait, bool toHead) {
    const Clock::time_point until = Clock::now() + wait;
    std::size_t headEnd = std::string::npos;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
        if (!Fill(until))
            return {};
    }
    headEnd += 4;
    std::size_t length = 0;
    const std::string head = buffer_.substr(0, headEnd);
    // Only these two spellings are recognised; if both appear, the lower-case one wins, and if
    // neither does the body length stays 0.
    for (const char* name : {"Content-Length: ", "content-length: "}) {
        const std::size_t at = head.find(name);
        if (at != std::string::npos)
            length = std::strtoull(head.c_str() + at + std::string_view(name).size(), nullptr, 10);
    }
    // The answer to a HEAD request carries Content-Length but no body bytes, so its length is
    // forced to 0.
    if (toHead)
        length = 0;
    // Example: a 40-byte head with Content-Length: 12 needs 52 buffered bytes; anything past those
    // stays in buffer_.
    while (buffer_.size() < headEnd + length) {
        if (!Fill(until))
            return {};
    }
    std::string answer = buffer_.substr(0, headEnd + length);
    buffer_.erase(0, headEnd + length);
    return answer;
}

bool RawClient::ClosedWithin(std::chrono::milliseconds wait) {
    const Clock::time_point until = Clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        // Timeouts and poll errors just loop again; the deadline check above ends the loop.
        if (ready <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // Any data that arrives is read and discarded; only a recv of 0 or an error counts as
        // closed.
        if (n <= 0)
            return true;  // end of stream or reset
    }
}

int StatusOf(std::string_view answer) {
    // At least "HTTP/1.x NNN" (12 characters) is needed, so the three digits at offsets 9 to 11
    // exist.
    if (!answer.starts_with("HTTP/1.") || answer.size() < 12)
        return 0;
    // Example: "HTTP/1.1 400 Bad Request" gives 400.
    return std::atoi(std::string(answer.substr(9, 3)).c_str());
}

std::string BodyOf(std::string_view answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string_view::npos ? std::string() : std::string(answer.substr(end + 4));
}

}  // namespace fav::server::testing
