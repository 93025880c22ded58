#pragma once

#include <string>
#include <string_view>

namespace fav::server {

// What the server keeps of a login secret (the "pwd" cipher text the client
// sends): PBKDF2-HMAC-SHA256 over a random salt. The secret itself is never
// stored or logged.
struct PasswordRecord {
    std::string salt;  // raw bytes
    std::string hash;  // raw bytes
    int iterations = 0;
    // The operator disabled the account: the right password logs in no more.
    bool disabled = false;
};

inline constexpr int kDefaultPasswordIterations = 600000;

// Throws std::runtime_error when the random source or the KDF fails.
PasswordRecord HashPassword(std::string_view secret, int iterations);
// A record of random bytes that no secret matches, checked at the same cost
// as one hashed with `iterations`: made without hashing anything, so making
// it costs nothing however slow the configured hash.
PasswordRecord UnmatchableRecord(int iterations);
// Constant-time comparison of the derived hash.
bool VerifyPassword(std::string_view secret, const PasswordRecord& record);

}  // namespace fav::server
