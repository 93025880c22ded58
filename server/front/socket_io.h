#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace fav::server {

enum class SendResult { All, SocketFull, Failed };

// Sends `data` from `sent` on as far as the socket takes it without waiting;
// `sent` counts what went.
SendResult SendWithoutWaiting(int fd, std::string_view data, std::size_t& sent);

// The numeric address of `addr` and its port; "-" and 0 when it has none.
std::string PeerText(const sockaddr_storage& addr, socklen_t length, int& port);

}  // namespace fav::server
