/*
 * Stores passwords as PBKDF2-HMAC-SHA256 with a random 16-byte salt and a 32-byte output. The
 * iteration count is kept in the record, so verification repeats the same cost. HashPassword makes
 * records, VerifyPassword recomputes and compares, and UnmatchableRecord makes a record of the
 * same shape and cost. OpenSSL failures throw std::runtime_error.
 */
#include "server/accounts/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace fav::server {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string Derive(std::string_view secret, const std::string& salt, int iterations) {
    std::string out(kHashBytes, '\0');
    // An iteration count below 1 throws without calling OpenSSL.
    if (iterations < 1 || PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                                            reinterpret_cast<const unsigned char*>(salt.data()),
                                            static_cast<int>(salt.size()), iterations, EVP_sha256(),
                                            static_cast<int>(out.size()),
                                            reinterpret_cast<unsigned char*>(out.data())) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return out;
}

std::string RandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random bytes for a salt");
    return bytes;
}

}  // namespace

PasswordRecord HashPassword(std::string_view secret, int iterations) {
    PasswordRecord record;
    record.salt = RandomBytes(kSaltBytes);
    record.iterations = iterations;
    record.hash = Derive(secret, record.salt, iterations);
    return record;
}

PasswordRecord UnmatchableRecord(int iterations) {
    // A derived hash equal to 32 random bytes is as likely as guessing them.
    return {RandomBytes(kSaltBytes), RandomBytes(kHashBytes), iterations};
}

bool VerifyPassword(std::string_view secret, const PasswordRecord& record) {
    // A record of the wrong shape fails without hashing. The compare below reads exactly
    // kHashBytes, so this size check keeps it in bounds.
    if (record.hash.size() != kHashBytes || record.salt.empty())
        return false;
    const std::string derived = Derive(secret, record.salt, record.iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return CRYPTO_memcmp(derived.data(), record.hash.data(), kHashBytes) == 0;
}

}  // namespace fav::server
