#pragma once

// A scripted HTTP server on a loopback port of the system's choosing. It
// records the raw request target of every request and answers each from a
// script function, so a test sees exactly what the client sent.

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service/http_get.h"

namespace fav::testing {

struct StubAnswer {
    StubAnswer() = default;
    // Most scripts give a status and a body alone.
    StubAnswer(int statusCode, std::string bodyBytes, std::string cookie = {})
        : status(statusCode), body(std::move(bodyBytes)), setCookie(std::move(cookie)) {}

    int status = 200;
    std::string body;       // raw bytes as sent
    std::string setCookie;  // a Set-Cookie value, or ""
};

class StubServer final {
public:
    using Script = std::function<StubAnswer(const std::string& target)>;

    explicit StubServer(Script script) : script_(std::move(script)) {
        server_.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                StubAnswer answer;
                {
                    std::lock_guard lock(mutex_);
                    targets_.push_back(req.target);
                    cookies_.push_back(req.get_header_value("Cookie"));
                    answer = script_(req.target);
                }
                res.status = answer.status;
                if (!answer.setCookie.empty())
                    res.set_header("Set-Cookie", answer.setCookie);
                res.set_content(answer.body, "text/plain");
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
    ~StubServer() {
        // The client keeps its connections for the next request; httplib
        // would wait out its keep-alive time-out for each before stopping.
        CloseIdleConnections();
        server_.stop();
        thread_.join();
    }
    StubServer(const StubServer&) = delete;
    StubServer& operator=(const StubServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    // The Cookie header of every request, "" where there was none.
    std::vector<std::string> cookies() const {
        std::lock_guard lock(mutex_);
        return cookies_;
    }
    void setScript(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }

private:
    httplib::Server server_;
    Script script_;
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<std::string> cookies_;
    int port_ = 0;
    std::thread thread_;
};

// A server that always gives the same answer.
inline StubServer::Script Always(std::string body, int status = 200) {
    return [body = std::move(body), status](const std::string&) {
        return StubAnswer{status, body};
    };
}

}  // namespace fav::testing
