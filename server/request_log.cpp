/*
 * Formats one access-log line per request and writes it to a shared stream. FormatLogLine joins a
 * UTC timestamp, address, method, path, status, byte count and the optional id, time and note,
 * passing the text fields through an escaper that cuts them to a length and turns control bytes
 * and backslashes into \xHH. LoggablePath and LoggableMethod narrow raw request text before it
 * reaches a LogEntry. RequestLog::Write formats outside its lock and holds the lock for the write
 * and flush, so two Writes on one RequestLog do not mix their lines.
 */
#include "server/request_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace fav::server {
namespace {

// The cut comes before escaping, so maxBytes bounds input bytes; an escaped byte takes four output
// bytes, up to 800 for the default 200.
void AppendEscaped(std::string& out, std::string_view text, std::size_t maxBytes = 200) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (text.size() > maxBytes)
        text = text.substr(0, maxBytes);
    for (unsigned char c : text) {
        // Escaping the backslash as well keeps a literal "\x41" in the text apart from an escaped
        // byte.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);  // UTF-8 of a Korean id stays readable
        }
    }
}

std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the second, 0 to 999, which to_time_t drops.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    // gmtime_r fills a tm owned by this call, so concurrent calls share no static result.
    gmtime_r(&seconds, &utc);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return buffer;
}

bool IsPlainPathChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' ||
           c == '.' || c == '-' || c == '_' || c == '~';
}

}  // namespace

std::string_view LoggablePath(std::string_view target) {
    constexpr std::size_t kMaxBytes = 64;
    constexpr std::string_view kScriptEnd = ".vkp";
    // Cuts at the query, then right after the first ".vkp", then at the first byte that is not
    // plain: "/a.vkp/x%20?q" becomes "/a.vkp".
    std::string_view path = target.substr(0, target.find('?'));
    if (const std::size_t script = path.find(kScriptEnd); script != std::string_view::npos)
        path = path.substr(0, script + kScriptEnd.size());
    std::size_t plain = 0;
    while (plain < path.size() && IsPlainPathChar(path[plain]))
        ++plain;
    // A target whose first byte is not plain path text yields an empty view, which FormatLogLine
    // prints as "-".
    return path.substr(0, std::min(plain, kMaxBytes));
}

std::string_view LoggableMethod(std::string_view method) {
    std::size_t letters = 0;
    while (letters < method.size() && letters < 16 && method[letters] >= 'A' &&
           method[letters] <= 'Z')
        ++letters;
    // "GET\t/x" gives "GET"; a method that starts with a lowercase letter gives "-".
    return letters == 0 ? std::string_view("-") : method.substr(0, letters);
}

std::string FormatLogLine(const LogEntry& e) {
    std::string line = Timestamp();
    line += ' ';
    // Empty fields become "-" so the fixed fields keep their space-separated positions.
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
    // A negative millis means unknown and leaves the time out.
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

void RequestLog::Write(const LogEntry& entry) {
    // A null sink turns logging off.
    if (sink_ == nullptr)
        return;
    // Formatted before locking, so the lock covers only the write.
    const std::string line = FormatLogLine(entry);
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), sink_);
    // Flushing under the lock hands each line on before the next writer starts.
    std::fflush(sink_);
}

}  // namespace fav::server
