#pragma once

#include <stdexcept>

namespace fav {

// Raised when a text cannot be enciphered or a cipher text does not decipher
// (tampered, foreign key, not base64url). Callers abandon their request.
class CipherError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace fav
