#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "vault/guarded_key.h"

namespace fav {

// Argon2id as password managers use it by default: 64 MiB and 3 passes
// (single lane, as libsodium computes it). Stored protected passwords
// depend on these values: changing them makes every one unreadable.
inline constexpr std::size_t kProtectionMemoryBytes = std::size_t{64} << 20;
inline constexpr unsigned long long kProtectionPasses = 3;

inline constexpr std::size_t kProtectionSaltBytes = 16;

// The service's host as the salt takes it: lower case, without scheme,
// user, port or path ("HTTPS://Fav.Example.org:8443/x/" gives
// "fav.example.org"), so putting a TLS front before the service or moving
// its port keeps every user's key. "" when the address has no host.
std::string ServiceHostForSalt(std::string_view serviceAddress);

// The salt of one user of one service: a BLAKE2b digest of a fixed label,
// the service's host and the user id. Every computer of the user reaches
// the same salt, and nothing needs to be stored for it.
std::array<unsigned char, kProtectionSaltBytes> ProtectionSalt(std::string_view serviceAddress,
                                                               std::string_view userId);

// The key of a protection password: Argon2id over the password's UTF-8
// bytes with the salt above. Takes about a second and 64 MiB; throws
// std::bad_alloc when the memory is not there. The password is not kept.
std::shared_ptr<const GuardedKey> DeriveProtectionKey(std::string_view password,
                                                      std::string_view serviceAddress,
                                                      std::string_view userId);

}  // namespace fav
