/*
 * Tells whether a numeric address is one of this machine's interface addresses. It lists the
 * interfaces with getifaddrs on every call and compares raw address bytes. IsRefusedUnasked joins
 * that test with the range test from link_verdict.
 */
#include "link_check/this_computer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "link_check/link_verdict.h"

namespace fav {
namespace {

struct InterfacesDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

}  // namespace

bool IsThisComputersAddress(std::string_view numericAddress) {
    const std::string text(numericAddress);
    std::optional<std::array<std::uint8_t, 4>> v4;
    std::optional<std::array<std::uint8_t, 16>> v6;
    std::array<std::uint8_t, 4> four{};
    std::array<std::uint8_t, 16> sixteen{};
    // An IPv6 text keeps both forms. The 16 bytes match IPv6 interfaces, and any carried IPv4
    // matches IPv4 interfaces, so ::ffff:a.b.c.d is compared with an IPv4 interface a.b.c.d.
    if (inet_pton(AF_INET, text.c_str(), four.data()) == 1) {
        v4 = four;
    } else if (inet_pton(AF_INET6, text.c_str(), sixteen.data()) == 1) {
        v6 = sixteen;
        v4 = CarriedIpv4(sixteen);
    } else {
        return true;  // not an address we can judge
    }

    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0)
        return true;  // the guard cannot tell: the address is not asked unasked
    // The list is freed on every return, including the early true from inside the loop.
    const std::unique_ptr<ifaddrs, InterfacesDeleter> interfaces(raw);
    for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
        const sockaddr* address = entry->ifa_addr;
        // Some interfaces list no address; those entries are skipped.
        if (address == nullptr)
            continue;
        if (address->sa_family == AF_INET && v4) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(address);
            // Both sides are the network-order bytes, as inet_pton wrote them and as sin_addr
            // holds them.
            if (std::memcmp(&in->sin_addr, v4->data(), v4->size()) == 0)
                return true;
        } else if (address->sa_family == AF_INET6 && v6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
            if (std::memcmp(&in6->sin6_addr, v6->data(), v6->size()) == 0)
                return true;
        }
    }
    return false;
}

bool IsRefusedUnasked(std::string_view numericAddress) {
    // Short-circuits: the interfaces are read only for addresses that lie outside the own-network
    // ranges.
    return IsOwnNetworkAddress(numericAddress) || IsThisComputersAddress(numericAddress);
}

}  // namespace fav
