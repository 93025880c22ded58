#include "server/http_front.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace fav::server {
namespace {

// What the handler knew about the request, for the logger that httplib calls
// right after on the same worker thread.
struct RequestNote {
    bool set = false;
    std::string path, user, note;
    std::chrono::steady_clock::time_point start;
};
thread_local RequestNote tlsNote;

}  // namespace

HttpFront::HttpFront(FrontConfig config)
    : config_(std::move(config)),
      service_(config_.service),
      log_(config_.log),
      server_(std::make_unique<httplib::Server>()) {
    const std::size_t threads = config_.threads == 0 ? 1 : config_.threads;
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_->set_tcp_nodelay(true);
    // httplib's default is SO_REUSEPORT, which lets a second server bind the
    // same port and silently take half the requests to another database.
    // SO_REUSEADDR alone still allows a restart while old connections linger.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_->set_keep_alive_max_count(1000);
    server_->set_keep_alive_timeout(3);
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(5, 0);
    server_->set_payload_max_length(64 * 1024);  // no request of the protocol has a body

    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        RequestNote& note = tlsNote;
        note = RequestNote{};
        note.set = true;
        note.start = std::chrono::steady_clock::now();
        const std::string_view target = req.target;
        const std::size_t question = target.find('?');
        const std::string_view path = target.substr(0, question);
        const std::string_view query =
            question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
        note.path = path;
        if (req.method != "GET" && req.method != "HEAD") {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
            res.set_content("ERROR method not allowed", "text/plain");
            note.note = "method not allowed";
            return httplib::Server::HandlerResponse::Handled;
        }
        const Answer answer = service_.Handle(path, query);
        res.status = answer.status;
        res.set_header("Cache-Control", "no-store");
        res.set_content(answer.Body(), answer.contentType.c_str());
        note.user = answer.user;
        note.note = answer.note;
        return httplib::Server::HandlerResponse::Handled;
    });

    server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        RequestNote& note = tlsNote;
        LogEntry entry;
        entry.remote = req.remote_addr;
        entry.method = req.method;
        entry.status = res.status;
        entry.bytes = res.body.size();
        if (note.set) {
            entry.path = note.path;
            entry.user = note.user;
            entry.note = note.note;
            entry.millis = std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - note.start)
                               .count();
        } else {
            // Refused by httplib before it reached us (a malformed request
            // line, a target over its limit): the decoded path is all there is.
            entry.path = req.path;
        }
        log_.Write(entry);
        note = RequestNote{};
    });
}

HttpFront::~HttpFront() {
    Stop();
}

int HttpFront::Bind() {
    if (config_.port == 0) {
        port_ = server_->bind_to_any_port(config_.host);
        if (port_ <= 0)
            throw std::runtime_error("cannot listen on " + config_.host + ":0");
    } else {
        if (!server_->bind_to_port(config_.host, config_.port)) {
            throw std::runtime_error("cannot listen on " + config_.host + ":" +
                                     std::to_string(config_.port));
        }
        port_ = config_.port;
    }
    return port_;
}

void HttpFront::Run() {
    {
        std::lock_guard lock(stateMutex_);
        if (stopRequested_) {
            runFinished_ = true;
            return;
        }
        runStarted_ = true;
    }
    server_->listen_after_bind();
    runFinished_ = true;
}

void HttpFront::Stop() {
    {
        std::lock_guard lock(stateMutex_);
        stopRequested_ = true;
        if (!runStarted_)
            return;
    }
    // Run() may not have reached its accept loop yet; httplib's stop() only
    // works once it has.
    while (!runFinished_) {
        if (server_->is_running()) {
            server_->stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace fav::server
