#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "browser/browser_objects.h"

class QThread;
class QWebSocket;

namespace fav {

// An error answer of the browser to one command: the connection is fine.
// Only the error's code is kept: Firefox's message may quote the command's
// values, and those can be a password.
class BidiError : public BrowserError {
public:
    explicit BidiError(std::string code)
        : BrowserError("Firefox refused the command: " + code), code_(std::move(code)) {}
    const std::string& Code() const { return code_; }

private:
    std::string code_;
};

// The WebSocket to a Firefox's WebDriver BiDi server. Qt WebSockets does the
// framing on a thread of its own, so commands can be sent and their answers
// waited for from any thread without running an event loop there (the
// browser's own thread waits for each call, as it does on the DevTools
// pipe). Needs a
// QCoreApplication. Commands never appear in an error's text: they can carry
// a password.
class BidiSocket final {
public:
    // Connects to `url` (ws://127.0.0.1:PORT/session). Throws BrowserError
    // when no connection is made within `timeout`.
    BidiSocket(const std::string& url, std::chrono::milliseconds timeout);
    // Drops the connection at once; whoever wants the session ended cleanly
    // sends "session.end" or "browser.close" first.
    ~BidiSocket();
    BidiSocket(const BidiSocket&) = delete;
    BidiSocket& operator=(const BidiSocket&) = delete;

    // Sends a command and waits for its answer's "result". Throws BidiError
    // for an error answer and BrowserError when the browser is gone or does
    // not answer in time.
    nlohmann::json Call(std::string_view method, const nlohmann::json& params,
                        std::chrono::milliseconds timeout);

    // True once the browser closed the connection or it failed.
    bool IsClosed() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QThread> thread_;
    QWebSocket* socket_ = nullptr;  // lives on thread_, deleted there
    std::int64_t nextId_ = 1;
};

}  // namespace fav
