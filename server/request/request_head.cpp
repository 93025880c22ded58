/*
 * Reads an HTTP/1.x request head in stages. RequestHeadScanner::Scan is called again as bytes
 * arrive, resuming from its saved offsets, and reports when a blank line ends the head or a size
 * limit is passed. ParseRequestHead then checks the head's grammar strictly and keeps only the
 * headers the service uses, and HeadForProcessing rebuilds a minimal head from them.
 * HeadAnnouncesBody and AnnouncedBodyLength read the raw head on their own to learn whether a body
 * follows and how long it is.
 */
#include "server/request/request_head.h"

#include <cstring>
#include <optional>

namespace fav::server {
namespace {

// Folds only ASCII A to Z, so the result never depends on a locale.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Blanks and tabs go from both ends, a CR only from the end, so a line cut at its LF also loses
// its CR.
std::string_view TrimSpace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

// Offsets are kept from the start of buffered, so each call must get the same buffer from its
// start with the new bytes appended; each complete line is measured once.
HeadState RequestHeadScanner::Scan(std::string_view buffered) {
    while (scanned_ < buffered.size()) {
        const void* found =
            std::memchr(buffered.data() + scanned_, '\n', buffered.size() - scanned_);
        if (found == nullptr) {
            scanned_ = buffered.size();
            break;
        }
        const std::size_t lineEnd = static_cast<const char*>(found) - buffered.data() + 1;
        const std::size_t lineLength = lineEnd - lineStart_;
        scanned_ = lineEnd;
        if (lines_ == 0) {
            if (lineLength > limits_.maxRequestLine)
                return HeadState::RequestLineTooLong;
        } else if (lineLength == 2 && buffered[lineStart_] == '\r') {
            // A line of exactly "\r\n" after the request line ends the head; length_ includes it,
            // so a body starts at offset length_.
            length_ = lineEnd;
            return HeadState::Complete;
        } else {
            headerBytes_ += lineLength;
            // lines_ counts the request line too, so header n is checked with lines_ equal to n;
            // with maxHeaderCount 2 the third header line fails.
            if (lines_ > limits_.maxHeaderCount || headerBytes_ > limits_.maxHeaderBytes)
                return HeadState::HeadersTooLarge;
        }
        ++lines_;
        lineStart_ = lineEnd;
    }
    // The line still open counts already: a client must not park more than
    // the limits in one endless line.
    const std::size_t open = buffered.size() - lineStart_;
    // The bytes of the unfinished line count against maxRequestLine before the first LF, and are
    // added to the header bytes after it.
    if (lines_ == 0)
        return open > limits_.maxRequestLine ? HeadState::RequestLineTooLong
                                             : HeadState::Incomplete;
    if (headerBytes_ + open > limits_.maxHeaderBytes)
        return HeadState::HeadersTooLarge;
    return HeadState::Incomplete;
}

// Any Transfer-Encoding, or a Content-Length whose trimmed text is not exactly "0", counts as a
// body, so "00" or a malformed length does too.
bool HeadAnnouncesBody(std::string_view head) {
    std::size_t start = head.find('\n');
    while (start != std::string_view::npos && start + 1 < head.size()) {
        const std::size_t end = head.find('\n', start + 1);
        const std::string_view line =
            head.substr(start + 1, end == std::string_view::npos ? head.npos : end - start - 1);
        start = end;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = TrimSpace(line.substr(colon + 1));
        if (EqualsIgnoringCase(name, "transfer-encoding"))
            return true;
        if (EqualsIgnoringCase(name, "content-length") && value != "0")
            return true;
    }
    return false;
}

// nullopt stands for no Content-Length, any Transfer-Encoding, a repeated Content-Length or a
// value that is not all digits alike.
std::optional<std::size_t> AnnouncedBodyLength(std::string_view head) {
    std::optional<std::size_t> length;
    std::size_t start = head.find('\n');
    while (start != std::string_view::npos && start + 1 < head.size()) {
        const std::size_t end = head.find('\n', start + 1);
        const std::string_view line =
            head.substr(start + 1, end == std::string_view::npos ? head.npos : end - start - 1);
        start = end;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = TrimSpace(line.substr(colon + 1));
        if (EqualsIgnoringCase(name, "transfer-encoding"))
            return std::nullopt;
        if (!EqualsIgnoringCase(name, "content-length"))
            continue;
        std::size_t number = 0;
        // At most 12 digits keeps number below 10^12, far inside a 64-bit size_t; "123" builds 1,
        // 12, 123.
        if (length || value.empty() || value.size() > 12)
            return std::nullopt;  // twice, or no plain number: never guessed at
        for (const char c : value) {
            if (c < '0' || c > '9')
                return std::nullopt;
            number = number * 10 + static_cast<std::size_t>(c - '0');
        }
        length = number;
    }
    return length;
}

// Splits on single spaces without checking anything: "GET /x HTTP/1.1" gives "GET" and "/x", and a
// line without a space gives an empty RequestLine.
RequestLine ReadRequestLine(std::string_view head) {
    const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return {};
    RequestLine result;
    result.method = line.substr(0, space);
    const std::string_view rest = line.substr(space + 1);
    result.target = rest.substr(0, rest.find(' '));
    return result;
}

namespace {

// A space is not among these, so "Host : x" fails the parse at its name.
bool IsTokenChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// The last entry of a comma-separated list, trimmed.
std::string_view LastListEntry(std::string_view value) {
    const std::size_t comma = value.rfind(',');
    return TrimSpace(comma == std::string_view::npos ? value : value.substr(comma + 1));
}

}  // namespace

// out is reset first, so after a failure it holds only what was read before the failing check;
// success needs the blank line to be the last bytes of head.
bool ParseRequestHead(std::string_view head, RequestHead& out) {
    out = RequestHead{};
    std::size_t end = head.find("\r\n");
    if (end == std::string_view::npos)
        return false;
    const std::string_view line = head.substr(0, end);
    for (char c : line) {
        if (IsControl(c))
            return false;  // a tab or a bare line feed is no separator here
    }
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // Exactly two spaces: "GET / HTTP/1.1" passes, while a doubled space or a space inside the
    // target makes a third and fails.
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return false;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (method.empty() || method.size() > 16)
        return false;
    for (char c : method) {
        if (c < 'A' || c > 'Z')
            return false;
    }
    if (!target.starts_with('/') || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return false;
    out.method = method;
    out.target = target;
    out.version = version;

    std::size_t start = end + 2;
    while (start < head.size()) {
        end = head.find("\r\n", start);
        if (end == std::string_view::npos)
            return false;
        const std::string_view header = head.substr(start, end - start);
        start = end + 2;
        if (header.empty())
            return start == head.size();
        const std::size_t colon = header.find(':');
        // A colon at position 0 leaves the header without a name.
        if (colon == 0 || colon == std::string_view::npos)
            return false;
        const std::string_view name = header.substr(0, colon);
        for (char c : name) {
            if (!IsTokenChar(c))
                return false;
        }
        const std::string_view value = TrimSpace(header.substr(colon + 1));
        for (char c : value) {
            if (IsControl(c) && c != '\t')
                return false;
        }
        if (EqualsIgnoringCase(name, "connection")) {
            // "close", "keep-alive" or a short list; a longer one means nothing.
            if (value.size() <= 64)
                out.connection = value;
        } else if (EqualsIgnoringCase(name, "x-forwarded-for")) {
            // A proxy appends the address it saw; repeated headers count as
            // one list.
            out.forwardedFor = LastListEntry(value);
        } else if (EqualsIgnoringCase(name, "x-real-ip")) {
            // Unlike X-Forwarded-For, the whole trimmed value is kept; CanonicalAddress later
            // turns a list into "".
            out.realIp = value;
        } else if (EqualsIgnoringCase(name, "x-forwarded-proto")) {
            // Only the last entry is kept, so "http, https" gives "https".
            out.forwardedProto = LastListEntry(value);
        } else if (EqualsIgnoringCase(name, "cookie")) {
            // Several Cookie headers are joined with "; " into one string.
            if (!out.cookie.empty())
                out.cookie += "; ";
            out.cookie += value;
        } else if (EqualsIgnoringCase(name, "user-agent")) {
            // Only shown to the account's owner among its sessions.
            out.userAgent = value.substr(0, kMaxUserAgentBytes);
        }
    }
    // Reached when the head ends without its blank line.
    return false;
}

// Keeps the method, the path without its query, the version and Connection; "GET /a?b=1 HTTP/1.1"
// with "Connection: close" gives "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n".
std::string HeadForProcessing(const RequestHead& head) {
    const std::string_view target = head.target;
    std::string text = head.method + " " + std::string(target.substr(0, target.find('?'))) + " " +
                       head.version + "\r\n";
    if (!head.connection.empty())
        text += "Connection: " + head.connection + "\r\n";
    text += "\r\n";
    return text;
}

}  // namespace fav::server
