#pragma once

// A loopback HTTP client for the server benchmarks: whole answers read with
// a deadline, and the latency of a fresh client's favorite_list.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fav::bench {

using Clock = std::chrono::steady_clock;

class Socket final {
public:
    Socket() = default;
    explicit Socket(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) {
            int yes = 1;
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        }
    }
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    bool ok() const { return fd_ >= 0; }

    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // One whole answer (head and Content-Length body), its body into `body`
    // when given; false on a time-out, an error or an end of stream before it.
    bool ReadAnswer(Clock::time_point until, int& status, std::string* body = nullptr) {
        std::size_t need = std::string::npos;
        std::size_t end = std::string::npos;
        for (;;) {
            if (need == std::string::npos) {
                end = buffer_.find("\r\n\r\n");
                if (end != std::string::npos) {
                    const char* length = strcasestr(buffer_.c_str(), "content-length:");
                    need = end + 4 + (length ? std::strtoull(length + 15, nullptr, 10) : 0);
                    status = std::atoi(buffer_.c_str() + 9);
                }
            }
            if (need != std::string::npos && buffer_.size() >= need) {
                if (body != nullptr)
                    body->assign(buffer_, end + 4, need - end - 4);
                buffer_.erase(0, need);
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

inline std::string Request(const std::string& pathAndQuery, bool close) {
    return "GET /" + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           (close ? "Connection: close\r\n" : "") + "\r\n";
}

struct Figures {
    std::vector<double> millis;
    int timeouts = 0;
    int errors = 0;
    double seconds = 0;
};

// `samples` fresh favorite_list requests (`list`, a path and query) on new
// connections, for at most `seconds`, `intervalMs` apart; a request not
// answered within `timeoutMs` counts as a time-out at the time it waited.
// `beforeEach`, when given, runs before each request, outside its time (to
// change the list so that it is rendered afresh, say).
inline Figures MeasureFreshList(int port, const std::string& list, int samples, double seconds,
                                int timeoutMs, int intervalMs,
                                const std::function<void()>& beforeEach = {}) {
    Figures figures;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const std::string request = Request(list, true);
    for (int i = 0; i < samples && Clock::now() < end; ++i) {
        if (beforeEach)
            beforeEach();
        const Clock::time_point t0 = Clock::now();
        Socket socket(port);
        int status = 0;
        const bool answered = socket.ok() && socket.Send(request) &&
                              socket.ReadAnswer(t0 + std::chrono::milliseconds(timeoutMs), status);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        if (!answered) {
            ++figures.timeouts;
            figures.millis.push_back(ms);
        } else if (status != 200) {
            ++figures.errors;
        } else {
            figures.millis.push_back(ms);
        }
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(figures.millis.begin(), figures.millis.end());
    return figures;
}

inline double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * sorted.size()));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace fav::bench
