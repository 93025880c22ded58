#include "platform_core/chromium/chromium_connection.h"

#include <exception>
#include <thread>
#include <utility>

#include "platform_core/driven/browser_keeper.h"

namespace fav {
namespace {

// The name of the world our page scripts run in.
constexpr const char* kScriptWorld = "favorite";

}  // namespace

ChromiumConnection::ChromiumConnection(ChromiumOptions options)
    : options_(std::move(options)),
      binary_(options_.BrowserPath ? options_.BrowserPath : LocateChromium()) {
    // The program starts here: what a crashed run left goes now, not at the
    // first site the user opens.
    ProfileDir::RemoveLeftovers(options_.ProfileParent ? *options_.ProfileParent
                                                       : ProfileDir::DefaultParent());
}

ChromiumConnection::~ChromiumConnection() {
    Shutdown();
}

bool ChromiumConnection::IsRunning() {
    if (!running_)
        return false;
    if (running_->pipe.IsClosed() || running_->process.HasExited()) {
        EndBrowser();
        return false;
    }
    return true;
}

std::unique_ptr<RunningBrowser> StartBrowser(const ChromiumLaunch& launch,
                                             std::chrono::milliseconds timeout) {
    try {
        auto browser = std::make_unique<RunningBrowser>(launch);
        // The first answer shows the browser is up and listening.
        browser->pipe.Call("Browser.getVersion", nlohmann::json::object(), "", timeout);
        return browser;
    } catch (const std::exception&) {
        // A browser that cannot start counts as no browser: the caller opens
        // the page another way. One that started but did not answer is
        // ended as `browser` goes.
        return nullptr;
    }
}

std::optional<ChromiumLaunch> ChromiumConnection::PrepareLaunch(const std::string& firstUrl) {
    EndBrowser();
    if (!binary_)
        return std::nullopt;
    try {
        if (!profile_)
            profile_ = std::make_unique<ProfileDir>(
                options_.ProfileParent ? *options_.ProfileParent : ProfileDir::DefaultParent());
    } catch (const std::exception&) {
        return std::nullopt;  // no profile, no browser: the caller opens the page another way
    }
    return ChromiumLaunch{*binary_,          profile_->Path(),
                          options_.Headless, options_.ShowBrowserLog,
                          firstUrl,          options_.HostResolverRules};
}

void ChromiumConnection::Adopt(std::unique_ptr<RunningBrowser> browser) {
    EndBrowser();
    running_ = std::move(browser);
}

bool ChromiumConnection::Launch(const std::string& firstUrl) {
    const std::optional<ChromiumLaunch> launch = PrepareLaunch(firstUrl);
    if (!launch)
        return false;
    std::unique_ptr<RunningBrowser> browser = StartBrowser(*launch, options_.StartupTimeout);
    if (!browser)
        return false;
    Adopt(std::move(browser));
    return true;
}

nlohmann::json ChromiumConnection::Call(std::string_view method, const nlohmann::json& params) {
    return CallIn(method, params, "");
}

nlohmann::json ChromiumConnection::CallIn(std::string_view method, const nlohmann::json& params,
                                          const std::string& sessionId) {
    if (!running_)
        throw BrowserError("the browser is not running");
    try {
        return running_->pipe.Call(method, params, sessionId, options_.CommandTimeout);
    } catch (const DevToolsError&) {
        throw;  // the browser answered: the connection is fine
    } catch (const BrowserError&) {
        if (running_->pipe.IsClosed())
            EndBrowser();
        throw;
    }
}

std::string ChromiumConnection::SessionFor(const std::string& targetId) {
    if (const auto found = sessions_.find(targetId); found != sessions_.end())
        return found->second;
    const nlohmann::json result =
        Call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}});
    const std::string sessionId = result.value("sessionId", std::string());
    if (sessionId.empty())
        throw BrowserError("the browser gave no session for a page");
    sessions_[targetId] = sessionId;
    return sessionId;
}

nlohmann::json ChromiumConnection::Evaluate(const std::string& targetId,
                                            const std::string& expression) {
    try {
        return EvaluateOnce(targetId, expression);
    } catch (const DevToolsError& error) {
        if (error.Code() != kSessionNotFound)
            throw;
        // The page's session ended (it moved to another process); attach anew.
        sessions_.erase(targetId);
        return EvaluateOnce(targetId, expression);
    }
}

nlohmann::json ChromiumConnection::EvaluateOnce(const std::string& targetId,
                                                const std::string& expression) {
    const std::string sessionId = SessionFor(targetId);
    // Our scripts run in a world of their own beside the page's: they share
    // its document but none of its scripts' objects, so a page that
    // replaces a prototype's function or an element's property cannot lie
    // to them. The browser keeps one such world per document under its
    // name, so asking each time costs little and always names the world of
    // the document shown now. A page target's main frame has the target's id.
    const nlohmann::json world =
        CallIn("Page.createIsolatedWorld",
               {{"frameId", targetId}, {"worldName", kScriptWorld}, {"grantUniveralAccess", false}},
               sessionId);
    const auto context = world.find("executionContextId");
    if (context == world.end() || !context->is_number_integer())
        throw BrowserError("the page gave no world for the client's scripts");
    const nlohmann::json answer = CallIn("Runtime.evaluate",
                                         {{"expression", expression},
                                          {"contextId", *context},
                                          {"returnByValue", true},
                                          {"silent", true}},
                                         sessionId);
    if (const auto details = answer.find("exceptionDetails"); details != answer.end()) {
        // Our scripts throw only fixed texts; the page's own errors name no
        // values either, but keep just the first line.
        std::string text = "the page refused: ";
        if (const auto exception = details->find("exception");
            exception != details->end() && exception->contains("description"))
            text += exception->value("description", std::string());
        else
            text += details->value("text", std::string("script failed"));
        throw BrowserError(text.substr(0, text.find('\n')));
    }
    const auto result = answer.find("result");
    if (result == answer.end())
        return nullptr;
    return result->value("value", nlohmann::json());
}

void ChromiumConnection::KeepSessionsOf(const std::set<std::string>& liveTargets) {
    std::erase_if(sessions_, [&](const auto& entry) { return !liveTargets.contains(entry.first); });
}

void ChromiumConnection::Shutdown() {
    running_.reset();
    sessions_.clear();
    profile_.reset();
}

void ChromiumConnection::LeaveRunning() {
    if (!IsRunning() || !profile_) {
        Shutdown();
        return;
    }
    sessions_.clear();
    const std::filesystem::path profile = profile_->Path();
    if (!HandBrowserToKeeper(running_->pipe.ReleaseSocket(), profile)) {
        // Nobody can hold the socket open: the browser quits as it closes,
        // and its profile goes with it here.
        Shutdown();
        return;
    }
    running_->process.LetRunOn();
    running_.reset();
    profile_->Release();  // the keeper removes it
    profile_.reset();
}

void ChromiumConnection::EndBrowser() {
    sessions_.clear();
    if (!running_)
        return;
    if (running_->process.HasExited()) {
        running_.reset();  // nothing to wait for
        return;
    }
    // Waiting for a browser that is still going can take seconds; a thread of
    // its own does it, and removes the profile afterwards.
    std::thread([browser = std::move(running_), profile = std::move(profile_)]() mutable {
        browser.reset();
        profile.reset();
    }).detach();
}

}  // namespace fav
