#pragma once

#include <string_view>

namespace fav {

// Whether a numeric address is one of this computer's own interfaces, or an
// IPv6 form that carries one of its IPv4 addresses (CarriedIpv4). A service
// bound to every interface answers on a public address of the computer as it
// does on loopback, which its range alone does not tell. The interfaces are
// read at every call: an address that came or went since is judged as it is
// now. When they cannot be read, every address counts as this computer's.
bool IsThisComputersAddress(std::string_view numericAddress);

// The own-network guard: IsOwnNetworkAddress or IsThisComputersAddress.
bool IsRefusedUnasked(std::string_view numericAddress);

}  // namespace fav
