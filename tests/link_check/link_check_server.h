#pragma once

// A web server on loopback (port 0) that answers by path, for the dead-link
// check: each path names its behaviour, and the server counts requests and
// how many of them were under way at once, per Host header and overall.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "test_certificates.h"

namespace fav::testing {

struct PageAnswer {
    PageAnswer(int status_ = 200, std::string location_ = {}, std::chrono::milliseconds delay_ = {},
               bool refuseHead_ = false)
        : status(status_), location(std::move(location_)), delay(delay_), refuseHead(refuseHead_) {}

    int status = 200;
    std::string location;  // for a redirect
    std::chrono::milliseconds delay{0};
    bool refuseHead = false;  // 405 to HEAD, the answer above to GET
};

class LinkCheckServer final {
public:
    using Pages = std::map<std::string, PageAnswer>;  // by path; others are 404

    explicit LinkCheckServer(Pages pages) : pages_(std::move(pages)) {
        server_ = std::make_unique<httplib::Server>();
        Serve();
    }
    LinkCheckServer(Pages pages, const Credential& credential) : pages_(std::move(pages)) {
        server_ = std::make_unique<httplib::SSLServer>(credential.cert.get(), credential.key.get());
        Serve();
    }
    // Listening on `address` (numeric) instead of 127.0.0.1.
    LinkCheckServer(Pages pages, std::string address)
        : pages_(std::move(pages)), address_(std::move(address)) {
        server_ = std::make_unique<httplib::Server>();
        Serve();
    }
    ~LinkCheckServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        server_->stop();
        thread_.join();
    }
    LinkCheckServer(const LinkCheckServer&) = delete;
    LinkCheckServer& operator=(const LinkCheckServer&) = delete;

    int port() const { return port_; }
    // The address of `path` under `host` ("127.0.0.1" or a name of the seam).
    std::string Url(const std::string& host, const std::string& path,
                    const char* scheme = "http") const {
        return std::string(scheme) + "://" + host + ":" + std::to_string(port_) + path;
    }

    std::size_t Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t Requests(const std::string& method) const {
        std::lock_guard lock(mutex_);
        const auto found = byMethod_.find(method);
        return found == byMethod_.end() ? 0 : found->second;
    }
    std::size_t MostAtOnce() const {
        std::lock_guard lock(mutex_);
        return mostAtOnce_;
    }
    // The most requests under way at once for one Host header's name.
    std::size_t MostAtOncePerHost() const {
        std::lock_guard lock(mutex_);
        std::size_t most = 0;
        for (const auto& [host, count] : mostPerHost_)
            most = std::max(most, count);
        return most;
    }

private:
    void Serve() {
        // Enough workers that the server never limits how many run at once.
        server_->new_task_queue = [] { return new httplib::ThreadPool(48); };
        server_->set_keep_alive_timeout(1);
        server_->set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                const std::string host =
                    req.get_header_value("Host").substr(0, req.get_header_value("Host").rfind(':'));
                PageAnswer answer;
                {
                    std::unique_lock lock(mutex_);
                    ++requests_;
                    ++byMethod_[req.method];
                    mostAtOnce_ = std::max(mostAtOnce_, ++atOnce_);
                    mostPerHost_[host] = std::max(mostPerHost_[host], ++perHost_[host]);
                    const auto found = pages_.find(req.path);
                    answer = found == pages_.end() ? PageAnswer{404} : found->second;
                    wake_.wait_for(lock, answer.delay, [this] { return stopping_; });
                    --atOnce_;
                    --perHost_[host];
                }
                res.status = answer.refuseHead && req.method == "HEAD" ? 405 : answer.status;
                if (!answer.location.empty())
                    res.set_header("Location", answer.location);
                res.set_content("body of " + req.path, "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            });
        server_->set_tcp_nodelay(true);
        port_ = server_->bind_to_any_port(address_);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running())
            std::this_thread::yield();
    }

    Pages pages_;
    std::string address_ = "127.0.0.1";
    std::unique_ptr<httplib::Server> server_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::size_t requests_ = 0;
    std::map<std::string, std::size_t> byMethod_;
    std::size_t atOnce_ = 0;
    std::size_t mostAtOnce_ = 0;
    std::map<std::string, std::size_t> perHost_;
    std::map<std::string, std::size_t> mostPerHost_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace fav::testing
