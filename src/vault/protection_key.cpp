/*
 * Derives the protection key from the password with Argon2id, using a salt that is computed rather
 * than stored: a BLAKE2b digest of a fixed label, the service's host and the user id. Every
 * computer that knows the address, the id and the password therefore reaches the same key.
 * ServiceHostForSalt decides which spellings of an address count as the same service.
 */
#include "vault/protection_key.h"

#include <sodium.h>

#include <algorithm>
#include <new>

namespace fav {
namespace {

constexpr std::string_view kSaltLabel = "favorite site password protection 1";

char Lower(char c) {
    // Lower-cases ASCII letters only; every other byte, UTF-8 included, passes through unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string ServiceHostForSalt(std::string_view address) {
    if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos)
        address.remove_prefix(scheme + 3);
    address = address.substr(0, address.find_first_of("/?#"));
    // The user part is stripped only after the path is cut, so an @ in a path or query is never
    // taken for it.
    if (const std::size_t user = address.rfind('@'); user != std::string_view::npos)
        address.remove_prefix(user + 1);
    if (address.starts_with('[')) {
        // [v6 address]:port
        const std::size_t close = address.find(']');
        // [::1]:8080 keeps [::1] with its brackets; without a closing bracket the text is kept
        // whole.
        address = close == std::string_view::npos ? address : address.substr(0, close + 1);
    } else {
        address = address.substr(0, address.find(':'));
    }
    std::string host(address);
    std::transform(host.begin(), host.end(), host.begin(), Lower);
    return host;
}

std::array<unsigned char, kProtectionSaltBytes> ProtectionSalt(std::string_view serviceAddress,
                                                               std::string_view userId) {
    EnsureSodium();
    const std::string host = ServiceHostForSalt(serviceAddress);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kProtectionSaltBytes);
    // Each part ends in a NUL, which none of them holds, so no two
    // different pairs of host and id give the same input.
    const auto add = [&state](std::string_view part) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part.data()),
                                  part.size());
        const unsigned char end = 0;
        crypto_generichash_update(&state, &end, 1);
    };
    add(kSaltLabel);
    add(host);
    add(userId);
    std::array<unsigned char, kProtectionSaltBytes> salt{};
    crypto_generichash_final(&state, salt.data(), salt.size());
    return salt;
}

std::shared_ptr<const GuardedKey> DeriveProtectionKey(std::string_view password,
                                                      std::string_view serviceAddress,
                                                      std::string_view userId) {
    static_assert(kProtectionSaltBytes == crypto_pwhash_SALTBYTES);
    static_assert(GuardedKey::kBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    const auto salt = ProtectionSalt(serviceAddress, userId);
    auto key = std::make_shared<GuardedKey>();
    bool derived = false;
    // The result is written into the guarded pages directly, and a failure is known only once Fill
    // returns.
    key->Fill([&](std::span<unsigned char, GuardedKey::kBytes> out) {
        derived = crypto_pwhash(out.data(), out.size(), password.data(), password.size(),
                                salt.data(), kProtectionPasses, kProtectionMemoryBytes,
                                crypto_pwhash_ALG_ARGON2ID13) == 0;
    });
    // Argon2id fails only when it cannot have its memory.
    if (!derived)
        throw std::bad_alloc();
    return key;
}

}  // namespace fav
