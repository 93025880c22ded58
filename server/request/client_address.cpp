/*
 * Turns address text into one numeric form and decides which address a request is counted under.
 * CanonicalAddress round-trips the text through inet_pton and inet_ntop. ClientAddress and
 * ForwardedOverHttps read the forwarding headers only when the canonical peer is listed in
 * trustedProxies. AddressKey groups IPv6 clients by network for the per-address limits.
 */
#include "server/request/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace fav::server {

std::string CanonicalAddress(std::string_view text) {
    // Text this long cannot be an address; the check also bounds the copy, and such text gets ""
    // like any other non-address.
    if (text.size() >= INET6_ADDRSTRLEN)
        return {};
    const std::string copy(text);
    in_addr v4{};
    char buffer[INET6_ADDRSTRLEN] = "";
    if (inet_pton(AF_INET, copy.c_str(), &v4) == 1)
        return inet_ntop(AF_INET, &v4, buffer, sizeof buffer) ? buffer : "";
    in6_addr v6{};
    if (inet_pton(AF_INET6, copy.c_str(), &v6) != 1)
        return {};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        return inet_ntop(AF_INET, &v4, buffer, sizeof buffer) ? buffer : "";
    }
    return inet_ntop(AF_INET6, &v6, buffer, sizeof buffer) ? buffer : "";
}

std::string ClientAddress(std::string_view peer, const RequestHead& head,
                          const std::vector<std::string>& trustedProxies) {
    // Without trusted proxies the peer comes back exactly as given, not canonicalised.
    if (trustedProxies.empty())
        return std::string(peer);
    const std::string canonicalPeer = CanonicalAddress(peer);
    if (canonicalPeer.empty() || std::find(trustedProxies.begin(), trustedProxies.end(),
                                           canonicalPeer) == trustedProxies.end()) {
        return std::string(peer);
    }
    const std::string forwarded =
        CanonicalAddress(!head.forwardedFor.empty() ? head.forwardedFor : head.realIp);
    return forwarded.empty() ? std::string(peer) : forwarded;
}

bool ForwardedOverHttps(std::string_view peer, const RequestHead& head,
                        const std::vector<std::string>& trustedProxies) {
    const std::string canonicalPeer = CanonicalAddress(peer);
    if (canonicalPeer.empty() || std::find(trustedProxies.begin(), trustedProxies.end(),
                                           canonicalPeer) == trustedProxies.end()) {
        return false;
    }
    const std::string_view proto = head.forwardedProto;
    return proto.size() == 5 && (proto[0] | 0x20) == 'h' && (proto[1] | 0x20) == 't' &&
           (proto[2] | 0x20) == 't' && (proto[3] | 0x20) == 'p' && (proto[4] | 0x20) == 's';
}

std::string AddressKey(std::string_view address) {
    const std::string canonical = CanonicalAddress(address);
    // A non-address keeps its own text and IPv4 its canonical form; IPv6 has its last 8 bytes
    // zeroed, so "2001:db8::1:2:3:4" gives "2001:db8::/64".
    if (canonical.empty() || canonical.find(':') == std::string::npos)
        return canonical.empty() ? std::string(address) : canonical;
    in6_addr v6{};
    inet_pton(AF_INET6, canonical.c_str(), &v6);
    std::memset(v6.s6_addr + 8, 0, 8);
    char buffer[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, &v6, buffer, sizeof buffer);
    return std::string(buffer) + "/64";
}

}  // namespace fav::server
