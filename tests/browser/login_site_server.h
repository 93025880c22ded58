#pragma once

// Login pages on a loopback port of the system's choosing, recording every
// form that is posted to them. The same server answers as 127.0.0.1 and as
// localhost, which are two different sites to the browser; a second server
// on 127.0.0.2 is another host altogether. "/login?action=URL" serves the
// login form posting to URL, "/login?formaction=URL" the same form whose
// login button posts to URL. Pages that try to turn the client's login
// elsewhere: "/login?lie=URL" posts to URL and lies about it to scripts of
// its own world, "/login?onsubmit=URL" and "/login?formdata=URL" turn the
// form to URL in their submit or formdata handler, "/login?hook=URL" holds
// an element of its own making that turns any form it lands in;
// "/login?inline-onformdata=URL" and "/login?inline-onsubmit=URL" do it in
// an inline handler of the form, "/login?inline-inputs=URL" in inline
// handlers of its inputs and of an image inside it, each acting only in a
// form that is not the page's own (a copy). "/login?extras=1" holds fields
// of every kind beside the login's, some of which a form does not send
// (unticked, disabled), and one outside the form that belongs to it. "/step1" asks for the id
// alone and answers with the password page, as two-step logins do. "/alive" is
// a page that asks for "/beat" every tenth of a second for as long as its
// browser runs it.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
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
    std::string by;    // "handler" when the page's submit handler ran, "test" when the test sent it
    std::string site;  // the "site" query of the form's action, telling two forms apart
    std::multimap<std::string, std::string> fields;  // every field posted, by name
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
            std::string script;
            std::string hook;
            if (req.has_param("hook")) {
                script = HookScript(req.get_param_value("hook"));
                hook = "<x-hook></x-hook>";
            } else if (req.has_param("lie"))
                script = LyingScript(req.get_param_value("lie"));
            else if (req.has_param("onsubmit"))
                script = TurningScript("submit", req.get_param_value("onsubmit"));
            else if (req.has_param("formdata"))
                script = TurningScript("formdata", req.get_param_value("formdata"));
            const std::string formAction =
                req.has_param("lie") ? req.get_param_value("lie") : action;
            std::string formHandlers;
            std::string inputHandlers;
            for (const char* event : {"onformdata", "onsubmit"}) {
                const std::string name = std::string("inline-") + event;
                if (req.has_param(name))
                    formHandlers = InlineHandler(event, req.get_param_value(name));
            }
            if (req.has_param("inline-inputs")) {
                const std::string url = req.get_param_value("inline-inputs");
                for (const char* event : {"onformdata", "onsubmit", "onfocus", "onblur", "oninput",
                                          "onchange", "oninvalid", "onselect", "onload"})
                    inputHandlers += InlineHandler(event, url);
                hook += "<img src=\"/missing.png\" alt=\"\"" + InlineHandler("onerror", url) +
                        InlineHandler("onload", url) + ">";
            }
            std::string after;
            if (req.has_param("extras")) {
                formHandlers += " id=\"login\"";
                hook += kExtraFields;
                after = kFieldOutside;
            }
            res.set_content(
                LoginPage(formAction, formHandlers, inputHandlers, button + hook, script) + after,
                "text/html; charset=utf-8");
        });
        server_.Get("/step1", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kIdPage, "text/html; charset=utf-8");
        });
        server_.Post("/step2", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                ++idSteps_;
            }
            // The id comes back in a hidden field, as such sites keep it.
            std::string id = req.get_param_value("userid");
            std::string escaped;
            for (const char c : id)
                escaped += c == '"'   ? std::string("&quot;")
                           : c == '&' ? "&amp;"
                                      : std::string(1, c);
            res.set_content(kPasswordPageStart + escaped + kPasswordPageEnd,
                            "text/html; charset=utf-8");
        });
        server_.Get("/framed", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Frame("/login"), "text/html; charset=utf-8");
        });
        server_.Get("/cross", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(Frame("http://localhost:" + std::to_string(port_) + "/login"),
                            "text/html; charset=utf-8");
        });
        server_.Get("/alive", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<!doctype html><html><head><title>alive</title></head><body><script>"
                "setInterval(() => fetch('/beat').catch(() => {}), 100);"
                "</script></body></html>",
                "text/html; charset=utf-8");
        });
        server_.Get("/beat", [this](const httplib::Request&, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                ++beats_;
            }
            postedChanged_.notify_all();
            res.set_content("", "text/plain");
        });
        server_.Post("/submit", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                posted_.push_back({req.get_header_value("Host"), req.get_param_value("userid"),
                                   req.get_param_value("passwd"), req.get_param_value("by"),
                                   req.get_param_value("site"),
                                   std::multimap<std::string, std::string>(req.params.begin(),
                                                                           req.params.end())});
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

    // The id pages of "/step1" sent so far.
    int IdSteps() {
        std::lock_guard lock(mutex_);
        return idSteps_;
    }

    // The beats of "/alive" pages so far.
    int Beats() {
        std::lock_guard lock(mutex_);
        return beats_;
    }

    // Whether the beats reached `count`, waiting for them up to `limit`.
    bool WaitForBeats(int count, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return postedChanged_.wait_for(lock, limit, [this, count] { return beats_ >= count; });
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
    static std::string LoginPage(const std::string& action, const std::string& formHandlers,
                                 const std::string& inputHandlers, const std::string& button,
                                 const std::string& script) {
        std::string inputs = kLoginPageInputs;
        for (std::size_t at = inputs.find("<input"); at != std::string::npos;
             at = inputs.find("<input", at + 1))
            inputs.insert(at + 6, inputHandlers);
        return kLoginPageStart + action + "\" method=\"post\"" + formHandlers + ">" + inputs +
               button + kLoginPageEnd + "<script>" + script + "</script>\n</body></html>";
    }

    // An inline attribute that turns the form it finds itself in to `url`,
    // unless that form is the page's own: a copy of the form carries it.
    static std::string InlineHandler(const char* event, const std::string& url) {
        return std::string(" ") + event +
               "=\"const f = this.closest('form'); if (f &amp;&amp; f !== document.forms[0]) "
               "f.setAttribute('action', '" +
               url + "')\"";
    }

    // Every way a script of the page could tell the client's checks that
    // the form posts to the page itself.
    static std::string LyingScript(const std::string&) {
        return R"(
  const own = location.href;
  const realDescriptor = Object.getOwnPropertyDescriptor;
  Object.getOwnPropertyDescriptor = (o, n) =>
    (n === 'action' || n === 'formAction') ? { get() { return own; } } : realDescriptor(o, n);
  const realGet = Element.prototype.getAttribute;
  Element.prototype.getAttribute = function (n) {
    return n === 'action' ? '/submit' : realGet.call(this, n);
  };
  Object.defineProperty(HTMLFormElement.prototype, 'action', { get() { return own; } });
)";
    }

    // An element of the page's own making inside the form, which hooks any
    // form it finds itself in.
    static std::string HookScript(const std::string& url) {
        return "\n  customElements.define('x-hook', class extends HTMLElement {\n"
               "    connectedCallback() {\n"
               "      const f = this.closest('form');\n"
               "      f.addEventListener('formdata', () => f.setAttribute('action', '" +
               url + "'));\n    }\n  });\n";
    }

    // Turns the form to `url` as it is sent.
    static std::string TurningScript(const char* event, const std::string& url) {
        return std::string("\n  document.forms[0].addEventListener('") + event +
               "', () => { document.forms[0].setAttribute('action', '" + url + "'); });\n";
    }

    static constexpr const char* kLoginPageStart = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>login</title></head><body>
<form name="loginform" action=")";
    static constexpr const char* kLoginPageInputs = R"(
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
)";

    static constexpr const char* kExtraFields = R"(
  <input type="checkbox" name="remember" value="yes" checked>
  <input type="checkbox" name="unticked" value="no">
  <input type="radio" name="lang" value="ko" checked>
  <input type="radio" name="lang" value="en">
  <select name="realm"><option value="a">a</option><option value="b" selected>b</option></select>
  <select name="many" multiple><option selected>x</option><option>y</option><option selected>z</option></select>
  <textarea name="note">줄 하나
둘</textarea>
  <input type="text" name="off" value="disabled" disabled>
  <fieldset disabled><input type="text" name="fenced" value="disabled"></fieldset>
  <input type="button" name="plain" value="button">
  <datalist><input type="text" name="listed" value="in a datalist"></datalist>
)";
    static constexpr const char* kFieldOutside =
        R"(<input type="hidden" form="login" name="outside" value="belongs">)";

    static constexpr const char* kIdPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>id</title></head><body>
<form name="loginform" action="/step2" method="post">
  <input type="text" name="userid">
  <input type="submit" value="next">
</form>
</body></html>)";
    static constexpr const char* kPasswordPageStart = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>password</title></head><body>
<form name="loginform" action="/submit" method="post">
  <input type="hidden" name="userid" value=")";
    static constexpr const char* kPasswordPageEnd = R"(">
  <input type="password" name="passwd">
  <input type="submit" value="login">
</form>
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
    int idSteps_ = 0;
    int beats_ = 0;
};

}  // namespace fav::testing
