#pragma once

#include <cstddef>
#include <string>

#include "system/unique_fd.h"

namespace fav::server {

// A non-blocking socket listening on `host`:`port` (0: any free port);
// `boundPort` is the port it got. Throws std::runtime_error when no address
// of `host` can be bound. It takes TCP Fast Open where the kernel lets
// servers (net.ipv4.tcp_fastopen with bit 2): a client that connected before
// sends its first request in the SYN, a round trip sooner. Where the kernel
// refuses the option, `fastOpenRefused` gets why and the socket serves
// without it.
UniqueFd Listen(const std::string& host, int port, int& boundPort, std::string& fastOpenRefused);

// How many connections the descriptor limit leaves room for, at most
// `wanted`: every connection is a descriptor. The soft limit is raised to
// the hard one first.
std::size_t UsableConnections(std::size_t wanted);

}  // namespace fav::server
