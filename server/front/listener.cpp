#include "server/front/listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "server/front/socket_io.h"

namespace fav::server {

namespace {

// Connections whose SYN brought data, set up but not yet accepted: past it
// a client's SYN data waits for the usual handshake, nothing is lost.
constexpr int kFastOpenQueue = 256;

}  // namespace

UniqueFd Listen(const std::string& host, int port, int& boundPort, std::string& fastOpenRefused) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string where = host + ":" + std::to_string(port);
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        throw std::runtime_error("cannot listen on " + where + ": unknown address");
    std::string failure = "no address";
    UniqueFd listener;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        UniqueFd sock(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!sock) {
            failure = strerror(errno);
            continue;
        }
        // SO_REUSEADDR lets a restart bind while old connections linger;
        // SO_REUSEPORT is left off, so a second server cannot bind the same
        // port and silently take half the requests to another database.
        int yes = 1;
        setsockopt(sock.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(sock.Get(), a->ai_addr, a->ai_addrlen) != 0 ||
            ::listen(sock.Get(), SOMAXCONN) != 0) {
            failure = strerror(errno);
            continue;
        }
        listener = std::move(sock);
        break;
    }
    freeaddrinfo(found);
    if (!listener)
        throw std::runtime_error("cannot listen on " + where + ": " + failure);
    fastOpenRefused.clear();
    if (setsockopt(listener.Get(), IPPROTO_TCP, TCP_FASTOPEN, &kFastOpenQueue,
                   sizeof kFastOpenQueue) != 0)
        fastOpenRefused = strerror(errno);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&bound), &length);
    PeerText(bound, length, boundPort);
    return listener;
}

std::size_t UsableConnections(std::size_t wanted) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return std::max<std::size_t>(1, std::min<std::size_t>(wanted, 900));
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);  // best effort: the old limit still works
        getrlimit(RLIMIT_NOFILE, &files);
    }
    const rlim_t reserve = 64;  // the database, the log, the data files
    const std::size_t usable =
        files.rlim_cur > reserve * 2 ? static_cast<std::size_t>(files.rlim_cur - reserve) : 64;
    return std::max<std::size_t>(1, std::min(wanted, usable));
}

}  // namespace fav::server
