/*
 * Speaks the DevTools protocol over a nonblocking socket. Call numbers each command, sends it
 * NUL-terminated through Send, then reads messages with ReadMessage until the answer with its id
 * arrives. Send and ReadMessage share one deadline and wait in WaitFor whenever the socket is not
 * ready. Bytes past a message end stay in received_ for the next read. Break marks the pipe
 * closed, drops the socket and throws, and every later Call then fails at once.
 */
#include "platform_core/chromium/devtools_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace fav {
namespace {

// Far above any answer the adapter asks for; a stream that grows past it
// without a message end is broken.
constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;

}  // namespace

DevToolsPipe::DevToolsPipe(UniqueFd socket) : socket_(std::move(socket)) {
    const int flags = ::fcntl(socket_.Get(), F_GETFL);
    // Nonblocking, so send and recv return EAGAIN instead of hanging, and every wait goes through
    // poll under the deadline.
    if (flags < 0 || ::fcntl(socket_.Get(), F_SETFL, flags | O_NONBLOCK) != 0)
        Break(std::string("cannot prepare the DevTools socket: ") + std::strerror(errno));
}

UniqueFd DevToolsPipe::ReleaseSocket() {
    // Marking the pipe closed stops any later Call from using the emptied descriptor.
    closed_ = true;
    return std::move(socket_);
}

nlohmann::json DevToolsPipe::Call(std::string_view method, const nlohmann::json& params,
                                  std::string_view sessionId, std::chrono::milliseconds timeout) {
    if (closed_)
        throw BrowserError("the browser has closed");
    // One deadline covers both sending and reading, so a Call with a 3000 ms timeout ends within
    // about that time however many events arrive first.
    const Deadline deadline = std::chrono::steady_clock::now() + timeout;
    const std::int64_t id = nextId_++;
    nlohmann::json command = {{"id", id}, {"method", method}, {"params", params}};
    if (!sessionId.empty())
        command["sessionId"] = sessionId;
    // Invalid UTF-8 in the parameters is replaced rather than thrown on; the NUL added next ends
    // the message on the wire.
    std::string message = command.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    message.push_back('\0');
    Send(message, deadline);

    while (true) {
        nlohmann::json answer = ReadMessage(deadline);
        const auto idField = answer.find("id");
        if (idField == answer.end() || !idField->is_number_integer() ||
            idField->get<std::int64_t>() != id)
            continue;  // an event, or the late answer of a command that timed out
        if (const auto error = answer.find("error"); error != answer.end()) {
            const int code = error->value("code", 0);
            throw DevToolsError(
                code, std::string(method) + ": " + error->value("message", std::string("failed")));
        }
        // An answer with no result gives an empty object.
        return answer.value("result", nlohmann::json::object());
    }
}

void DevToolsPipe::Send(const std::string& message, Deadline deadline) {
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n =
            ::send(socket_.Get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            try {
                // A timeout before any byte went out leaves the stream whole, so only this call
                // fails and the pipe stays usable.
                WaitFor(POLLOUT, deadline);
            } catch (const BrowserError&) {
                // Half a command on the wire leaves the stream unusable.
                if (sent > 0)
                    Break("the browser stopped reading commands");
                throw;
            }
        } else {
            Break("the browser has closed");
        }
    }
}

nlohmann::json DevToolsPipe::ReadMessage(Deadline deadline) {
    while (true) {
        if (const std::size_t end = received_.find('\0'); end != std::string::npos) {
            nlohmann::json message = nlohmann::json::parse(
                received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(end), nullptr,
                /*allow_exceptions=*/false);
            // Drops the message and its NUL; the bytes after it may already hold the start of the
            // next message.
            received_.erase(0, end + 1);
            if (message.is_object())
                return message;
            continue;  // not JSON: nothing of ours can be in it
        }
        // Checked only when no NUL is buffered, so a single unfinished message above 64 MiB breaks
        // the pipe.
        if (received_.size() > kMaxMessageBytes)
            Break("the browser sent an oversized message");
        char chunk[64 * 1024];
        const ssize_t n = ::recv(socket_.Get(), chunk, sizeof chunk, 0);
        if (n > 0) {
            received_.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0) {
            Break("the browser has closed");
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitFor(POLLIN, deadline);
        } else if (errno != EINTR) {
            Break(std::string("reading from the browser failed: ") + std::strerror(errno));
        }
    }
}

void DevToolsPipe::WaitFor(short events, Deadline deadline) {
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw BrowserError("the browser did not answer in time");
        pollfd entry{socket_.Get(), events, 0};
        // The cast truncates, so 1.7 ms left becomes 1; adding one keeps poll from waking just
        // before the deadline.
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()) + 1);
        if (ready > 0)
            return;  // readable, writable, or closed: the next call tells
        // Zero means poll timed out; the loop then finds no time left and throws without breaking
        // the pipe.
        if (ready < 0 && errno != EINTR)
            Break(std::string("waiting for the browser failed: ") + std::strerror(errno));
    }
}

void DevToolsPipe::Break(const std::string& why) {
    closed_ = true;
    socket_.Reset();
    throw BrowserError(why);
}

}  // namespace fav
