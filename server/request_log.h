#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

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

// One line per request, written whole with one call.
class RequestLog final {
public:
    explicit RequestLog(std::FILE* sink) : sink_(sink) {}
    void Write(const LogEntry& entry);

private:
    std::FILE* sink_;
    std::mutex mutex_;
};

}  // namespace fav::server
