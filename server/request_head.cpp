/*
 * Reads HTTP request heads: an incremental scanner finds where a head ends and checks it against
 * HeadLimits, and two helpers read a complete head for a body announcement or for its method and
 * target. Scan keeps its position in member counters between calls, so each call must get the same
 * buffer grown only at its end, and Reset must come before the next request. HeadAnnouncesBody
 * compares header names case-blind and trims values, which also drops the carriage return a line
 * keeps.
 */
#include "server/request_head.h"

#include <cstring>

namespace fav::server {
namespace {

// ASCII-only case folding: only A–Z are lowered, so bytes above 0x7F compare exactly, while
// "Content-Length" equals "content-length".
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

std::string_view TrimSpace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The '\r' is trimmed only at the end, because lines are split at '\n' and keep the carriage
    // return before it.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

HeadState RequestHeadScanner::Scan(std::string_view buffered) {
    // memchr jumps from scanned_ to the next line end, so bytes looked at by earlier calls are not
    // searched again.
    while (scanned_ < buffered.size()) {
        const void* found =
            std::memchr(buffered.data() + scanned_, '\n', buffered.size() - scanned_);
        if (found == nullptr) {
            scanned_ = buffered.size();
            break;
        }
        const std::size_t lineEnd = static_cast<const char*>(found) - buffered.data() + 1;
        // lineStart_ may lie in an earlier call's bytes, so a line split across reads is measured
        // whole: with lineStart_ 10 and a '\n' at offset 19, lineEnd is 20 and lineLength 10.
        const std::size_t lineLength = lineEnd - lineStart_;
        scanned_ = lineEnd;
        // The first line is always taken as the request line, even when it is "\r\n", so a head
        // needs one line before its empty one.
        if (lines_ == 0) {
            if (lineLength > limits_.maxRequestLine)
                return HeadState::RequestLineTooLong;
        } else if (lineLength == 2 && buffered[lineStart_] == '\r') {
            // Only "\r\n" ends the head; a bare "\n" line has length 1 and counts as a header
            // line. length_ includes the blank line's two bytes.
            length_ = lineEnd;
            return HeadState::Complete;
        } else {
            headerBytes_ += lineLength;
            if (lines_ > limits_.maxHeaderCount || headerBytes_ > limits_.maxHeaderBytes)
                return HeadState::HeadersTooLarge;
        }
        ++lines_;
        lineStart_ = lineEnd;
    }
    // The line still open counts already: a client must not park more than
    // the limits in one endless line.
    const std::size_t open = buffered.size() - lineStart_;
    if (lines_ == 0)
        return open > limits_.maxRequestLine ? HeadState::RequestLineTooLong
                                             : HeadState::Incomplete;
    // The open bytes of a header line count toward maxHeaderBytes before its '\n' arrives; the
    // line-count check waits for the line's end.
    if (headerBytes_ + open > limits_.maxHeaderBytes)
        return HeadState::HeadersTooLarge;
    return HeadState::Incomplete;
}

bool HeadAnnouncesBody(std::string_view head) {
    // Starts after the request line's '\n', so the request line is never read as a header; each
    // pass takes the bytes up to the next '\n' or the end of head.
    std::size_t start = head.find('\n');
    while (start != std::string_view::npos && start + 1 < head.size()) {
        const std::size_t end = head.find('\n', start + 1);
        const std::string_view line =
            head.substr(start + 1, end == std::string_view::npos ? head.npos : end - start - 1);
        start = end;
        const std::size_t colon = line.find(':');
        // Lines without a colon, the blank line that ends the head among them, are skipped.
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = TrimSpace(line.substr(colon + 1));
        if (EqualsIgnoringCase(name, "transfer-encoding"))
            return true;
        // Any Transfer-Encoding counts whatever its value; a Content-Length counts unless its
        // value is exactly "0", so "00" or an empty value announce a body.
        if (EqualsIgnoringCase(name, "content-length") && value != "0")
            return true;
    }
    return false;
}

RequestLine ReadRequestLine(std::string_view head) {
    // The request line ends at the first '\r' or '\n'.
    const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
    const std::size_t space = line.find(' ');
    // Without a space the method and target cannot be told apart, and both come back empty.
    if (space == std::string_view::npos)
        return {};
    RequestLine result;
    result.method = line.substr(0, space);
    const std::string_view rest = line.substr(space + 1);
    // The target runs to the next space or the line end: "GET /a HTTP/1.1" and "GET /a" both give
    // "/a".
    result.target = rest.substr(0, rest.find(' '));
    return result;
}

}  // namespace fav::server
