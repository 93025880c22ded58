#pragma once

// Login pages on a loopback port of the system's choosing, recording every
// form that is posted to them. The same server answers as 127.0.0.1 and as
// localhost, which are two different sites to the browser.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fav::testing {

struct PostedLogin {
    std::string host;  // the Host header: which site the form belonged to
    std::string userid;
    std::string passwd;
    std::string by;  // "handler" when the page's submit handler ran, "test" when the test sent it
};

class LoginSiteServer final {
public:
    LoginSiteServer() {
        server_.Get("/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kLoginPage, "text/html; charset=utf-8");
        });
        server_.Get("/framed", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Frame("/login"), "text/html; charset=utf-8");
        });
        server_.Get("/cross", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(Frame("http://localhost:" + std::to_string(port_) + "/login"),
                            "text/html; charset=utf-8");
        });
        server_.Post("/submit", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                posted_.push_back({req.get_header_value("Host"), req.get_param_value("userid"),
                                   req.get_param_value("passwd"), req.get_param_value("by")});
            }
            postedChanged_.notify_all();
            res.set_content("<!doctype html><p>welcome</p>", "text/html; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }

    ~LoginSiteServer() {
        server_.stop();
        thread_.join();
    }

    LoginSiteServer(const LoginSiteServer&) = delete;
    LoginSiteServer& operator=(const LoginSiteServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // The first form posted, waiting for it up to `limit`.
    std::optional<PostedLogin> FirstPosted(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (!postedChanged_.wait_for(lock, limit, [this] { return !posted_.empty(); }))
            return std::nullopt;
        return posted_.front();
    }

private:
    // The form's hidden inputs named "name" and "action" shadow the form's
    // own properties of those names, as on many real login pages.
    static constexpr const char* kLoginPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>login</title></head><body>
<form name="loginform" action="/submit" method="post">
  <input type="hidden" name="name" value="">
  <input type="hidden" name="action" value="">
  <input type="hidden" name="by" value="">
  <input type="text" name="query">
  <input type="text" name="userid">
  <input type="password" name="passwd">
  <input type="submit" value="login">
</form>
<script>
  const form = document.forms[0];
  form.addEventListener('submit', () => { form.elements.by.value = 'handler'; });
  window.submitByTest = () => {
    form.elements.by.value = 'test';
    HTMLFormElement.prototype.submit.call(form);
  };
  window.addEventListener('message', e => { if (e.data === 'submit-by-test') submitByTest(); });
</script>
</body></html>)";

    static std::string Frame(const std::string& src) {
        return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
               "<p>welcome</p><iframe src=\"" +
               src + "\"></iframe></body></html>";
    }

    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable postedChanged_;
    std::vector<PostedLogin> posted_;
};

}  // namespace fav::testing
