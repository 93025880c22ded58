/*
 * Formats request log lines and writes them from a thread of its own. Write formats each entry on
 * the caller's thread and appends it to one string queue under the mutex, or counts it dropped
 * when the queue would pass its byte limit or the writer has stopped. Run swaps out the whole
 * queue, adds a note of dropped lines, and writes the batch outside the lock through WriteOut.
 * queuedLines_ and handledLines_ let Flush wait for every earlier line, and the destructor sets
 * stopping_ with a one-second deadline past which a stalled descriptor is abandoned.
 */
#include "server/front/request_log.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>

namespace fav::server {
namespace {

// Control bytes, DEL and the backslash itself become "\xHH" (a newline is "\x0A"), so an escaped
// byte never reads like a literal backslash. Text is cut to maxBytes first, so a field adds at
// most four times maxBytes.
void AppendEscaped(std::string& out, std::string_view text, std::size_t maxBytes = 200) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (text.size() > maxBytes)
        text = text.substr(0, maxBytes);
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);  // UTF-8 of a Korean id stays readable
        }
    }
}

// The milliseconds come from the same time point as the seconds; gmtime_r keeps no shared buffer
// between the threads that call Write.
std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return buffer;
}

// Letters, digits and "/.-_~" only: a "%", "=", "&" or "?" ends the loggable path.
bool IsPlainPathChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' ||
           c == '.' || c == '-' || c == '_' || c == '~';
}

}  // namespace

// Example: "/a/list.vkp/x?id=1" is cut at "?" to "/a/list.vkp/x", then after ".vkp" to
// "/a/list.vkp"; "/a%20b" gives "/a". The result views `target`, which must outlive it.
std::string_view LoggablePath(std::string_view target) {
    constexpr std::size_t kMaxBytes = 64;
    constexpr std::string_view kScriptEnd = ".vkp";
    std::string_view path = target.substr(0, target.find('?'));
    if (const std::size_t script = path.find(kScriptEnd); script != std::string_view::npos)
        path = path.substr(0, script + kScriptEnd.size());
    std::size_t plain = 0;
    while (plain < path.size() && IsPlainPathChar(path[plain]))
        ++plain;
    return path.substr(0, std::min(plain, kMaxBytes));
}

// "GET\t/x" gives "GET"; "get" gives "-".
std::string_view LoggableMethod(std::string_view method) {
    std::size_t letters = 0;
    while (letters < method.size() && letters < 16 && method[letters] >= 'A' &&
           method[letters] <= 'Z')
        ++letters;
    return letters == 0 ? std::string_view("-") : method.substr(0, letters);
}

// Remote, method and path are written as "-" when empty, so the first six fields keep their
// places; id, time and note appear only when known.
std::string FormatLogLine(const LogEntry& e) {
    std::string line = Timestamp();
    line += ' ';
    AppendEscaped(line, e.remote.empty() ? std::string_view("-") : e.remote, 64);
    line += ' ';
    AppendEscaped(line, e.method.empty() ? std::string_view("-") : e.method, 16);
    line += ' ';
    AppendEscaped(line, e.path.empty() ? std::string_view("-") : e.path);
    line += ' ';
    line += std::to_string(e.status);
    line += ' ';
    line += std::to_string(e.bytes);
    if (!e.user.empty()) {
        line += " id=";
        AppendEscaped(line, e.user, 100);
    }
    // A negative millis means the time is unknown.
    if (e.millis >= 0) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, " %.2fms", e.millis);
        line += buffer;
    }
    if (!e.note.empty()) {
        line += ' ';
        AppendEscaped(line, e.note);
    }
    line += '\n';
    return line;
}

// A null sink logs nothing: no thread starts and Write returns at once.
RequestLog::RequestLog(std::FILE* sink, std::size_t maxQueuedBytes)
    : sink_(sink), maxQueued_(maxQueuedBytes) {
    if (sink_ == nullptr)
        return;
    // Written past stdio from here on: what stdio holds goes first.
    std::fflush(sink_);
    fd_ = fileno(sink_);
    writer_ = std::thread([this] { Run(); });
}

RequestLog::~RequestLog() {
    // Only a started writer has anything to stop; the deadline is set under the lock together with
    // stopping_, so WriteOut sees both at once.
    if (!writer_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        giveUpAt_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
    wake_.notify_all();
    writer_.join();
}

// A dropped line still counts as queued and as handled, so Flush never waits for it.
void RequestLog::Write(const LogEntry& entry) {
    if (sink_ == nullptr)
        return;
    const std::string line = FormatLogLine(entry);
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        ++queuedLines_;
        // The limit is in bytes: with 100 bytes left under maxQueued_, a 150-byte line is dropped.
        if (writerDone_ || queue_.size() + line.size() > maxQueued_) {
            ++droppedSinceNote_;
            ++droppedTotal_;
            ++handledLines_;
            written_.notify_all();
            return;
        }
        wake = queue_.empty();
        queue_ += line;
    }
    // The writer takes the whole queue at once: it needs waking only when
    // the queue was empty, not for every line of a busy second.
    if (wake)
        wake_.notify_one();
}

// The target is taken at the call, so lines queued later do not lengthen the wait; writerDone_
// ends it when the writer has given up.
void RequestLog::Flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = queuedLines_;
    written_.wait(lock, [&] { return handledLines_ >= target || writerDone_; });
}

std::size_t RequestLog::dropped() const {
    std::lock_guard lock(mutex_);
    return droppedTotal_;
}

void RequestLog::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Dropped lines alone also wake the writer, so the note about them is written even when
        // every line was dropped.
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty() || droppedSinceNote_ > 0; });
        // A stop ends the loop only once nothing is queued, so stopping still writes what is
        // waiting.
        if (queue_.empty() && droppedSinceNote_ == 0 && stopping_) {
            writerDone_ = true;
            written_.notify_all();
            return;
        }
        std::string batch;
        batch.swap(queue_);
        // Dropped lines raise both counters, so this difference is exactly the number of lines in
        // the batch.
        const std::uint64_t lines = queuedLines_ - handledLines_;
        if (droppedSinceNote_ > 0) {
            LogEntry note;
            note.remote = "-";
            note.method = "-";
            note.path = "-";
            const std::string text = std::to_string(droppedSinceNote_) +
                                     " log line(s) dropped: the log did not take them in time";
            note.note = text;
            batch += FormatLogLine(note);
            droppedSinceNote_ = 0;
        }
        // Write keeps queueing while the batch is written without the lock.
        lock.unlock();
        const bool complete = WriteOut(batch);
        lock.lock();
        // A batch that failed is counted as handled too, so Flush does not wait on it forever.
        handledLines_ += lines;
        written_.notify_all();
        if (!complete) {
            // Stopping with the log still stalled, or a log that fails: what
            // comes from now on is counted as dropped.
            writerDone_ = true;
            written_.notify_all();
            return;
        }
    }
}

bool RequestLog::WriteOut(std::string_view text) {
    // Pieces no longer than PIPE_BUF, each written only once poll says the
    // descriptor takes it, so the writer can still see a stop while a pipe
    // stays full.
    constexpr std::size_t kPiece = PIPE_BUF;
    while (!text.empty()) {
        pollfd ready{fd_, POLLOUT, 0};
        // The 200 ms timeout bounds how long a stop waits to be noticed while the descriptor takes
        // nothing.
        const int polled = ::poll(&ready, 1, 200);
        if (polled < 0 && errno != EINTR)
            return false;
        // Without a stop, a descriptor that takes nothing is polled again indefinitely; only an
        // error, a hangup or a stop past giveUpAt_ ends it.
        if (polled <= 0 || (ready.revents & POLLOUT) == 0) {
            std::lock_guard lock(mutex_);
            if (stopping_ && std::chrono::steady_clock::now() >= giveUpAt_)
                return false;
            if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                return false;  // nobody will ever read it
            continue;
        }
        const ssize_t n = ::write(fd_, text.data(), std::min(text.size(), kPiece));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;  // a log that fails is not retried line by line
        }
        // A partial write moves on by what went; EAGAIN goes back to poll.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace fav::server
