/*
 * Wraps a second httplib server that answers three GET routes from the front it was given. The
 * constructor sets the thread pool, limits and routes. Bind must come before Start, because the
 * serving thread only listens on a socket that is already bound. Stop ends that thread. front_ is
 * held by reference, so the front has to outlive the listener.
 */
#include "server/admin/admin_listener.h"

#include <httplib.h>

#include <stdexcept>

#include "server/admin/metrics_page.h"
#include "server/metrics/metrics_text.h"
#include "server/storage/db_error.h"

namespace fav::server {
namespace {

constexpr std::size_t kAdminThreads = 2;

}  // namespace

AdminListener::AdminListener(HttpFront& front)
    : front_(front), server_(std::make_unique<httplib::Server>()) {
    httplib::Server& server = *server_;
    // httplib builds its task queue from this factory, so admin requests run on two threads of
    // their own.
    server.new_task_queue = [] { return new httplib::ThreadPool(kAdminThreads); };
    // One request per connection: a connection is closed after its first answer.
    server.set_keep_alive_max_count(1);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    // Request bodies are limited to zero bytes, since every route here is a GET that reads none.
    server.set_payload_max_length(0);
    server.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(MetricsPage(front_), kMetricsContentType);
    });
    server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content("ok\n", "text/plain");
    });
    server.Get("/readyz", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        try {
            front_.Service().PingStore();
            res.set_content("ready\n", "text/plain");
        } catch (const DbError& e) {
            // Only a DbError turns into 503, so /readyz fails while /healthz keeps answering.
            res.status = 503;
            res.set_content(
                std::string("not ready: the database does not answer: ") + e.what() + "\n",
                "text/plain");
        }
    });
}

AdminListener::~AdminListener() {
    Stop();
}

int AdminListener::Bind(const std::string& host, int port) {
    // With port 0, httplib picks a port and reports it, or -1 on failure. A fixed port maps
    // bind_to_port's bool to that port or -1.
    const int bound = port == 0 ? server_->bind_to_any_port(host)
                                : (server_->bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        throw std::runtime_error("cannot listen on the admin address " + host + ":" +
                                 std::to_string(port));
    }
    return bound;
}

void AdminListener::Start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void AdminListener::Stop() {
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

}  // namespace fav::server
