/*
 * Sends on a socket without blocking and turns a socket address into numeric text. MSG_NOSIGNAL
 * makes a send to a closed peer fail with an error instead of raising SIGPIPE.
 */
#include "server/front/socket_io.h"

#include <netdb.h>

#include <cerrno>
#include <cstdlib>

namespace fav::server {

// `sent` is read and updated, so a caller resumes a half-sent buffer by calling again. A send of 0
// bytes with data left counts as Failed.
SendResult SendWithoutWaiting(int fd, std::string_view data, std::size_t& sent) {
    while (sent < data.size()) {
        const ssize_t n =
            ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? SendResult::SocketFull
                                                                  : SendResult::Failed;
    }
    return SendResult::All;
}

// The numeric flags keep getnameinfo from looking anything up.
std::string PeerText(const sockaddr_storage& addr, socklen_t length, int& port) {
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        port = 0;
        return "-";
    }
    port = std::atoi(service);
    return host;
}

}  // namespace fav::server
