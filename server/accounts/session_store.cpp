/*
 * Makes and shapes session tokens. Random bytes become a 64-digit hex token, and only the SHA-256
 * hex of it is stored. A second, prefixed hash of that stored hash gives the handle shown to
 * users. The file also derives the touch and idle intervals from a policy and filters client
 * descriptions down to the text that is kept.
 */
#include "server/accounts/session_store.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>

namespace fav::server {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Two lower-case digits per byte, high nibble first: 0xA7 becomes "a7".
std::string Hex(const unsigned char* bytes, std::size_t size) {
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0xF];
    }
    return text;
}

constexpr std::size_t kTokenBytes = 32;

}  // namespace

std::chrono::milliseconds TouchInterval(const SessionPolicy& policy) {
    // At least a millisecond: a zero interval would write on every request.
    return std::max(std::chrono::milliseconds(1), std::min(policy.touchEvery, policy.idle / 4));
}

std::chrono::milliseconds IdleAllowance(const SessionPolicy& policy) {
    // With idle 4 h and a touch every minute, a session lasts up to 4 h 1 min after its last
    // written use.
    return policy.idle + TouchInterval(policy);
}

std::string NewSessionToken() {
    std::array<unsigned char, kTokenBytes> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may fill fewer bytes than asked, so the loop goes on from where it stopped
        // until all 32 are set.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Never a weaker source instead: without random bits there is
            // no session, and the login fails as a server fault.
            throw std::runtime_error("the system's random generator failed");
        }
        filled += static_cast<std::size_t>(got);
    }
    return Hex(bytes.data(), bytes.size());
}

bool IsSessionTokenForm(std::string_view token) {
    // Only lower-case hex is accepted, matching what Hex writes; upper-case digits fail.
    if (token.size() != kTokenBytes * 2)
        return false;
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string SessionTokenHash(std::string_view token) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(token.data(), token.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return Hex(digest.data(), size);
}

std::string SessionHandle(std::string_view tokenHash) {
    // A prefix keeps the handle apart from the hash of any token.
    return SessionTokenHash(std::string("session handle\n").append(tokenHash)).substr(0, 32);
}

std::string SessionClientText(std::string_view client) {
    std::string kept;
    for (const char c : client) {
        // The cap counts kept bytes, so dropped control and non-ASCII bytes do not use it up.
        if (kept.size() == kMaxSessionClient)
            break;
        if (c >= 0x20 && c <= 0x7E)
            kept += c;
    }
    return kept;
}

}  // namespace fav::server
