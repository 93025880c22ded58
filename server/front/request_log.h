#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace fav::server {

// What one log line tells about a request.
struct LogEntry {
    std::string_view remote;
    std::string_view method;
    std::string_view path;  // the path only: the query is never logged
    int status = 0;
    std::size_t bytes = 0;
    std::string_view user;
    std::string_view note;
    double millis = -1;  // < 0: unknown
};

// "2024-05-01T12:00:00.123Z 127.0.0.1 GET /favorite_list.vkp 200 204811 id=hong 0.42ms list …"
// Control characters and non-ASCII bytes of the path, id and note are escaped,
// so a request cannot forge log lines.
std::string FormatLogLine(const LogEntry& entry);

// The part of a request target that may be logged: the path up to the script
// or file name, never anything after it. The target is cut at "?", right
// after a ".vkp", and at the first character that is not plain path text (a
// "%" escape, "=", "&", …), so a query without its "?" or with the "?"
// percent-encoded stays out of the log too. At most 64 bytes.
std::string_view LoggablePath(std::string_view target);

// The method as logged: its leading capital letters, at most 16; "-" when
// it has none. What follows them (a tab, a target glued on) never reaches
// the log.
std::string_view LoggableMethod(std::string_view method);

// One line per request. Lines are queued and written by a thread of their
// own, so a log that stalls (a pipe nobody reads, a full disk) never holds
// up a request: past `maxQueuedBytes` lines are dropped and counted, and a
// line saying how many follows once the log moves again.
class RequestLog final {
public:
    explicit RequestLog(std::FILE* sink, std::size_t maxQueuedBytes = 4 * 1024 * 1024);
    // Writes what is queued, giving a stalled log a second at most.
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    void Write(const LogEntry& entry);
    // Returns once every line queued before the call is written or dropped.
    void Flush();
    // Lines dropped so far because the log did not take them.
    std::size_t dropped() const;

private:
    void Run();
    // Writes `text` whole unless stopping and past `giveUpAt`; false then.
    bool WriteOut(std::string_view text);

    std::FILE* sink_;
    int fd_ = -1;
    std::size_t maxQueued_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::string queue_;
    std::uint64_t queuedLines_ = 0;   // lines handed to Write, dropped or not
    std::uint64_t handledLines_ = 0;  // of those, written or dropped
    std::size_t droppedSinceNote_ = 0;
    std::size_t droppedTotal_ = 0;
    bool stopping_ = false;
    bool writerDone_ = false;
    std::chrono::steady_clock::time_point giveUpAt_{};
    std::thread writer_;
};

}  // namespace fav::server
