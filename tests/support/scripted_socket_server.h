#pragma once

// A loopback HTTP/1.1 server written on raw sockets, for what a well-behaved
// server never does: close a kept connection right after taking a request,
// trickle an answer, send without end. Each request is handed to a script
// with its place (which connection, which request on it), and the script
// writes to the socket itself.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_ports.h"

namespace fav::testing {

struct ScriptedRequest {
    std::string target;    // as in the request line
    int connection = 0;    // 0 for the first connection accepted
    int onConnection = 0;  // 0 for a connection's first request
};

// Writes raw bytes; false once the client is gone.
inline bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// An answer the client may keep its connection after.
inline std::string KeptAnswer(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

class ScriptedSocketServer final {
public:
    // What the script does after writing (or not) to the socket.
    enum class Then { KeepOpen, Close };
    using Script = std::function<Then(const ScriptedRequest& request, int fd)>;

    explicit ScriptedSocketServer(Script script) : script_(std::move(script)) {
        fd_ = BindLoopback(port_);
        ::listen(fd_, 16);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~ScriptedSocketServer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        acceptor_.join();
        // Wakes every connection's thread; the sockets are closed only once
        // no thread uses them, so their numbers cannot be reused meanwhile.
        {
            const std::lock_guard lock(mutex_);
            for (int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& connection : connections_)
            connection.join();
        for (int fd : open_)
            ::close(fd);
        ::close(fd_);
    }
    ScriptedSocketServer(const ScriptedSocketServer&) = delete;
    ScriptedSocketServer& operator=(const ScriptedSocketServer&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    bool stopping() const { return stopping_; }

    std::vector<ScriptedRequest> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void AcceptLoop() {
        for (int connection = 0;; ++connection) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0 || stopping_) {
                if (client >= 0)
                    ::close(client);
                return;
            }
            const std::lock_guard lock(mutex_);
            open_.push_back(client);
            connections_.emplace_back([this, client, connection] { Serve(client, connection); });
        }
    }

    void Serve(int fd, int connection) {
        std::string pending;
        for (int onConnection = 0;; ++onConnection) {
            std::size_t headEnd = 0;
            while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
                char buffer[4096];
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    return;
                pending.append(buffer, static_cast<std::size_t>(got));
            }
            const std::size_t targetStart = pending.find(' ') + 1;
            ScriptedRequest request{
                pending.substr(targetStart, pending.find(' ', targetStart) - targetStart),
                connection, onConnection};
            pending.erase(0, headEnd + 4);
            {
                const std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            if (script_(request, fd) == Then::Close) {
                ::shutdown(fd, SHUT_RDWR);
                return;
            }
        }
    }

    Script script_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<ScriptedRequest> requests_;
    std::vector<int> open_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace fav::testing
