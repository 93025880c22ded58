#pragma once

// An https server on a loopback port of the system's choosing, with a
// certificate made by the test: it records each request's target and answers
// every request with the same body. A request whose certificate check failed
// never reaches it.

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/http_get.h"

#include "test_certificates.h"

namespace fav::testing {

class TlsStubServer final {
public:
    TlsStubServer(const Credential& server, std::string body)
        : server_(server.cert.get(), server.key.get()), body_(std::move(body)) {
        server_.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex_);
                targets_.push_back(req.target);
                res.set_content(body_, "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            });
        // As the service's own front does: an answer's head and body go out
        // at once, not a delayed acknowledgement apart on a kept connection.
        server_.set_tcp_nodelay(true);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~TlsStubServer() {
        // As StubServer: kept connections would hold up the stop.
        CloseIdleConnections();
        server_.stop();
        thread_.join();
    }
    TlsStubServer(const TlsStubServer&) = delete;
    TlsStubServer& operator=(const TlsStubServer&) = delete;

    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    httplib::SSLServer server_;
    std::string body_;
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace fav::testing
