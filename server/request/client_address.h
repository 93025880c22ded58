#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/request/request_head.h"

namespace fav::server {

// The address in its one numeric spelling ("::ffff:10.0.0.1" as
// "10.0.0.1"), or "" when the text is no IPv4 or IPv6 address.
std::string CanonicalAddress(std::string_view text);

// Who sent a request: the connection's peer, unless the peer is one of the
// trusted proxies; then the address that proxy put into X-Forwarded-For (its
// last entry, the one the proxy appended) or, without one, X-Real-IP. A
// header that holds no address leaves the proxy's own address. From any
// other peer the headers are ignored, so a client cannot choose its address.
std::string ClientAddress(std::string_view peer, const RequestHead& head,
                          const std::vector<std::string>& trustedProxies);

// True when a trusted proxy says the client reached it over https
// (X-Forwarded-Proto); from any other peer the header is ignored.
bool ForwardedOverHttps(std::string_view peer, const RequestHead& head,
                        const std::vector<std::string>& trustedProxies);

// What the limits per address count by: an IPv4 address whole, an IPv6
// address by its /64 network, the smallest block one subscriber gets.
std::string AddressKey(std::string_view address);

}  // namespace fav::server
