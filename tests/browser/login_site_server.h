#pragma once

// Login pages on a loopback port of the system's choosing, recording every
// form that is posted to them. The same server answers as 127.0.0.1 and as
// localhost, which are two different sites to the browser; a second server
// on 127.0.0.2 is another host altogether. "/login?action=URL" serves the
// login form posting to URL, "/login?formaction=URL" the same form whose
// login button posts to URL.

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
    explicit LoginSiteServer(std::string host = "127.0.0.1") : host_(std::move(host)) {
        server_.Get("/login", [](const httplib::Request& req, httplib::Response& res) {
            const std::string action =
                req.has_param("action") ? req.get_param_value("action") : "/submit";
            const std::string button = req.has_param("formaction")
                                           ? "<button type=\"submit\" formaction=\"" +
                                                 req.get_param_value("formaction") +
                                                 "\">login</button>"
                                           : "<input type=\"submit\" value=\"login\">";
            res.set_content(LoginPage(action, button), "text/html; charset=utf-8");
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
        port_ = server_.bind_to_any_port(host_);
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
        return "http://" + host_ + ":" + std::to_string(port_) + path;
    }

    void ClearPosted() {
        std::lock_guard lock(mutex_);
        posted_.clear();
    }

    // Every form posted so far.
    std::size_t PostedCount() {
        std::lock_guard lock(mutex_);
        return posted_.size();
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
    static std::string LoginPage(const std::string& action, const std::string& button) {
        return kLoginPageStart + action + kLoginPageMiddle + button + kLoginPageEnd;
    }

    static constexpr const char* kLoginPageStart = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>login</title></head><body>
<form name="loginform" action=")";
    static constexpr const char* kLoginPageMiddle = R"(" method="post">
  <input type="hidden" name="name" value="">
  <input type="hidden" name="action" value="">
  <input type="hidden" name="by" value="">
  <input type="text" name="query">
  <input type="text" name="userid">
  <input type="password" name="passwd">
  )";
    static constexpr const char* kLoginPageEnd = R"(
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

    std::string host_;
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable postedChanged_;
    std::vector<PostedLogin> posted_;
};

}  // namespace fav::testing
