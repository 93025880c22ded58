#pragma once

#include <memory>
#include <string>
#include <thread>

#include "server/front/http_front.h"

namespace httplib {
class Server;
}

namespace fav::server {

// The operator's address, apart from the public listener: /metrics (the
// Prometheus text format), /healthz (the process answers) and /readyz (the
// database answers too). Two threads of its own serve it, one request per
// connection, so a scrape never takes a worker of the public front and a
// flood of public requests never keeps a scrape out.
class AdminListener final {
public:
    explicit AdminListener(HttpFront& front);
    // Stop().
    ~AdminListener();
    AdminListener(const AdminListener&) = delete;
    AdminListener& operator=(const AdminListener&) = delete;

    // Binds HOST:PORT (port 0: any free one) and returns the port. Throws
    // std::runtime_error when the address cannot be bound.
    int Bind(const std::string& host, int port);
    // Serves on a thread of its own until Stop().
    void Start();
    void Stop();

private:
    HttpFront& front_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

}  // namespace fav::server
