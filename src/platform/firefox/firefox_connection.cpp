#include "platform/firefox/firefox_connection.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/firefox/bidi_value.h"
#include "platform/firefox/firefox_profile.h"
#include "system/xdg_folders.h"

namespace fav {
namespace {

// Closing takes Firefox a moment; the browser is waited for anyway.
constexpr std::chrono::milliseconds kGoodbyeTimeout{2000};

}  // namespace

RunningFirefox::RunningFirefox(const FirefoxLaunch& launch, std::chrono::milliseconds timeout)
    : process(launch, timeout), socket(process.SessionAddress(), timeout) {
    // Prompts (leave this page?, alerts) stay the user's to answer.
    socket.Call("session.new",
                {{"capabilities", {{"alwaysMatch", {{"unhandledPromptBehavior", "ignore"}}}}}},
                timeout);
}

std::unique_ptr<RunningFirefox> StartFirefox(const FirefoxLaunch& launch,
                                             std::chrono::milliseconds timeout) {
    try {
        return std::make_unique<RunningFirefox>(launch, timeout);
    } catch (const std::exception&) {
        // A browser that cannot start counts as no browser: the caller opens
        // the page another way. One that started is ended by now; its
        // profile goes here in case no keeper took it.
        std::error_code ignored;
        std::filesystem::remove_all(launch.profileDir, ignored);
        return nullptr;
    }
}

FirefoxConnection::FirefoxConnection(FirefoxOptions options) : options_(std::move(options)) {}

FirefoxConnection::~FirefoxConnection() {
    Shutdown();
}

bool FirefoxConnection::IsRunning() {
    if (!running_)
        return false;
    if (running_->socket.IsClosed() || running_->process.HasExited()) {
        EndBrowser();
        return false;
    }
    return true;
}

std::optional<FirefoxLaunch> FirefoxConnection::PrepareLaunch(const std::string& firstUrl) {
    EndBrowser();
    if (!options_.BrowserPath)
        return std::nullopt;
    try {
        FirefoxProfile profile(options_.ProfileParent ? *options_.ProfileParent
                                                      : XdgBaseFolder(XdgBase::Cache) / "favorite",
                               options_.ExtraPreferences);
        // From here the browser's keeper removes it, or StartFirefox does
        // when the browser never came up.
        return FirefoxLaunch{*options_.BrowserPath, profile.Release(), options_.Headless,
                             options_.ShowBrowserLog, firstUrl};
    } catch (const std::exception&) {
        return std::nullopt;  // no profile, no browser: the caller opens the page another way
    }
}

void FirefoxConnection::Adopt(std::unique_ptr<RunningFirefox> browser) {
    EndBrowser();
    running_ = std::move(browser);
}

bool FirefoxConnection::Launch(const std::string& firstUrl) {
    const std::optional<FirefoxLaunch> launch = PrepareLaunch(firstUrl);
    if (!launch)
        return false;
    std::unique_ptr<RunningFirefox> browser = StartFirefox(*launch, options_.StartupTimeout);
    if (!browser)
        return false;
    Adopt(std::move(browser));
    return true;
}

nlohmann::json FirefoxConnection::Call(std::string_view method, const nlohmann::json& params) {
    if (!running_)
        throw BrowserError("the browser is not running");
    try {
        return running_->socket.Call(method, params, options_.CommandTimeout);
    } catch (const BidiError&) {
        throw;  // the browser answered: the connection is fine
    } catch (const BrowserError&) {
        if (running_->socket.IsClosed() || running_->process.HasExited())
            EndBrowser();
        throw;
    }
}

nlohmann::json FirefoxConnection::Evaluate(const std::string& contextId,
                                           const std::string& expression) {
    // In a sandbox of our own: it shares the page's document but none of its
    // scripts' objects, so a page that replaces a prototype's function or an
    // element's property cannot lie to our scripts.
    const nlohmann::json answer =
        Call("script.evaluate", {{"expression", expression},
                                 {"target", {{"context", contextId}, {"sandbox", "favorite"}}},
                                 {"awaitPromise", false},
                                 {"resultOwnership", "none"}});
    if (answer.value("type", std::string()) == "exception") {
        // Our scripts throw only fixed texts; keep just the first line.
        std::string text = "the page refused: ";
        if (const auto details = answer.find("exceptionDetails"); details != answer.end())
            text += details->value("text", std::string("script failed"));
        throw BrowserError(text.substr(0, text.find('\n')));
    }
    const auto result = answer.find("result");
    if (result == answer.end())
        return nullptr;
    return PlainValueOf(*result);
}

void FirefoxConnection::Shutdown() {
    if (IsRunning()) {
        try {
            running_->socket.Call("browser.close", nlohmann::json::object(), kGoodbyeTimeout);
        } catch (const std::exception&) {
            // It closes as its process is ended below.
        }
    }
    running_.reset();
}

void FirefoxConnection::LeaveRunning() {
    if (!IsRunning()) {
        Shutdown();
        return;
    }
    try {
        // Ends our session only; the browser and its windows stay.
        running_->socket.Call("session.end", nlohmann::json::object(), kGoodbyeTimeout);
    } catch (const std::exception&) {
        // Dropping the connection below ends the session as well.
    }
    running_->process.LetRunOn();
    running_.reset();
}

void FirefoxConnection::EndBrowser() {
    if (!running_)
        return;
    if (running_->process.HasExited()) {
        running_.reset();  // nothing to wait for
        return;
    }
    // Waiting for a browser that is still going can take seconds; a thread of
    // its own does it.
    std::thread([browser = std::move(running_)]() mutable { browser.reset(); }).detach();
}

}  // namespace fav
