/*
 * Turns the protection key into a short text check and compares against such checks.
 * MatchesProtectionCheck works by recomputing the check from the key, never by decoding the one it
 * is given.
 */
#include "vault/protection_check.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace fav {
namespace {

constexpr std::string_view kCheckLabel = "favorite protection check 1";
constexpr std::string_view kCheckPrefix = "p1.";
constexpr std::size_t kCheckDigestBytes = 24;
constexpr std::size_t kMostCheckChars = 128;

}  // namespace

std::string ProtectionCheckOf(const GuardedKey& key) {
    EnsureSodium();
    std::array<unsigned char, kCheckDigestBytes> digest{};
    key.Use([&](std::span<const unsigned char, GuardedKey::kBytes> k) {
        crypto_generichash(digest.data(), digest.size(),
                           reinterpret_cast<const unsigned char*>(kCheckLabel.data()),
                           kCheckLabel.size(), k.data(), k.size());
    });
    // The 24 bytes encode to 32 characters without padding. The encoded length also counts a
    // closing NUL, which resize cuts off, so with its prefix a check is always 35 characters.
    constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string encoded(sodium_base64_ENCODED_LEN(digest.size(), kVariant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), digest.data(), digest.size(), kVariant);
    encoded.resize(encoded.find('\0'));
    return std::string(kCheckPrefix) + encoded;
}

bool MatchesProtectionCheck(const GuardedKey& key, std::string_view check) {
    // A length mismatch returns at once; only values of equal length reach the constant-time
    // comparison.
    const std::string mine = ProtectionCheckOf(key);
    return check.size() == mine.size() &&
           sodium_memcmp(mine.data(), check.data(), mine.size()) == 0;
}

bool IsProtectionCheckText(std::string_view check) {
    // The empty string passes, since all_of holds over no characters.
    return check.size() <= kMostCheckChars && std::all_of(check.begin(), check.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '-';
           });
}

}  // namespace fav
