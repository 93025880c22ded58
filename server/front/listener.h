#pragma once

#include <cstddef>
#include <string>

#include "system/unique_fd.h"

namespace fav::server {

// A non-blocking socket listening on `host`:`port` (0: any free port);
// `boundPort` is the port it got. Throws std::runtime_error when no address
// of `host` can be bound.
UniqueFd Listen(const std::string& host, int port, int& boundPort);

// How many connections the descriptor limit leaves room for, at most
// `wanted`: every connection is a descriptor. The soft limit is raised to
// the hard one first.
std::size_t UsableConnections(std::size_t wanted);

}  // namespace fav::server
