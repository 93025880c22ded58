#pragma once

// A one-shot TCP server that writes fixed bytes and closes, for answers no
// well-behaved HTTP server would give (a body cut short, silence).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "loopback_ports.h"

namespace fav::testing {

class RawSocketServer final {
public:
    // Sends `reply` after reading the request, then holds the connection open
    // for `holdMs` before closing it.
    RawSocketServer(std::string reply, int holdMs) {
        fd_ = BindLoopback(port_);
        ::listen(fd_, 1);
        thread_ = std::thread([this, reply = std::move(reply), holdMs] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[4096];
            (void)::recv(client, buffer, sizeof buffer, 0);
            if (!reply.empty())
                (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            ::close(client);
        });
    }
    ~RawSocketServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    RawSocketServer(const RawSocketServer&) = delete;
    RawSocketServer& operator=(const RawSocketServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace fav::testing
