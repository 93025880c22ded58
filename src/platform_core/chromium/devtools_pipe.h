#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "browser/browser_objects.h"
#include "system/unique_fd.h"

namespace fav {

// An error answer of the DevTools protocol, with the protocol's error code.
class DevToolsError : public BrowserError {
public:
    DevToolsError(int code, const std::string& message) : BrowserError(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// The protocol's code for a session that no longer exists (its page closed
// or navigated to another process).
inline constexpr int kSessionNotFound = -32001;

// The DevTools protocol over Chromium's --remote-debugging-pipe socket: JSON
// messages, each ended by a NUL byte. Commands are answered by id; events and
// answers that come after their command timed out are skipped.
class DevToolsPipe final {
public:
    explicit DevToolsPipe(UniqueFd socket);

    // Sends a command and waits for its answer's "result". Throws
    // DevToolsError for an error answer and BrowserError when the browser is
    // gone or does not answer in time. Neither the command nor its parameters
    // ever appear in an error's text: they can carry a password.
    nlohmann::json Call(std::string_view method, const nlohmann::json& params,
                        std::string_view sessionId, std::chrono::milliseconds timeout);

    // True once the browser closed its end or the stream became unusable.
    bool IsClosed() const { return closed_; }

    // Gives up the socket, open, for someone else to hold; the pipe is
    // closed to this object from then on.
    UniqueFd ReleaseSocket();

private:
    using Deadline = std::chrono::steady_clock::time_point;

    void Send(const std::string& message, Deadline deadline);
    nlohmann::json ReadMessage(Deadline deadline);
    void WaitFor(short events, Deadline deadline);
    [[noreturn]] void Break(const std::string& why);

    UniqueFd socket_;
    std::string received_;
    std::int64_t nextId_ = 1;
    bool closed_ = false;
};

}  // namespace fav
