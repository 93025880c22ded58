#pragma once

// Loopback endpoints for the cases a service can be in besides answering:
// a port where nothing listens (the connection is refused at once) and a
// server that takes the connection and never says a word.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace fav::testing {

// A TCP socket bound to a loopback port of the system's choosing, not yet
// listening; `port` gets that port.
inline int BindLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// A loopback port with nothing listening: connections are refused at once.
inline int ClosedPort() {
    int port = 0;
    ::close(BindLoopback(port));
    return port;
}

// The base URL of a service that cannot be reached.
inline std::string ClosedServiceUrl() {
    return "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
}

// Listens on a loopback port and never accepts: the kernel completes each
// connection and the request waits unanswered until the client gives up,
// as with a hung server.
class SilentServer final {
public:
    SilentServer() : fd_(BindLoopback(port_)) { ::listen(fd_, 16); }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int port_ = 0;
    int fd_;
};

}  // namespace fav::testing
