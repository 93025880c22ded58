#include "server/log/diagnostic.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace fav::server {

void WriteDiagnostic(std::string_view line) {
    std::string text(line);
    text += '\n';
    pollfd ready{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0 && text.size() <= PIPE_BUF) {
        // Best effort by design: a stalled standard error loses the line.
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    }
}

}  // namespace fav::server
