#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "server/request_log.h"
#include "server/service.h"

namespace httplib {
class Server;
}

namespace fav::server {

struct FrontConfig {
    std::string host = "127.0.0.1";
    int port = 8480;  // 0: any free port, see Bind()
    std::size_t threads = 16;
    std::FILE* log = stderr;  // one line per request; nullptr: no log
    ServiceConfig service;
};

// The HTTP side: cpp-httplib in front of FavoriteService. Every GET or HEAD
// goes to the service with its raw path and query; the query is parsed by
// the service, never by httplib, so the user id is decoded exactly once.
class HttpFront final {
public:
    // Opens the database (throws DbError when it cannot).
    explicit HttpFront(FrontConfig config);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Binds and listens; returns the port, the chosen one when the configured
    // port is 0. Throws std::runtime_error when the address cannot be bound.
    int Bind();
    // Serves until Stop(); returns at once if Stop() came first.
    void Run();
    // From any thread, also a signal-waiting one.
    void Stop();

    int port() const { return port_; }
    const std::string& host() const { return config_.host; }

private:
    FrontConfig config_;
    FavoriteService service_;
    RequestLog log_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::mutex stateMutex_;
    bool runStarted_ = false;
    bool stopRequested_ = false;
    std::atomic<bool> runFinished_{false};
};

}  // namespace fav::server
