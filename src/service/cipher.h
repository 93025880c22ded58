#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "service/cipher_error.h"

namespace fav {

// The name cipher: AES-128-SIV (RFC 5297) without associated data, keyed by
// the SHA-256 of the key text's UTF-8 bytes; the result is base64url without
// padding of V followed by C. Deterministic, invertible, URL-safe, never a
// blank, and at least 23 characters for any non-empty input. Stored server
// data depends on every detail of this, so it must never change.
std::string EncryptWithKey(std::string_view keyText, std::string_view plain);
std::string DecryptWithKey(std::string_view keyText, std::string_view cipherText);

class AesSiv;

// Deciphers many texts under one key text, keying the cipher once: the list
// loads decipher hundreds of thousands of texts. It reuses its cipher
// contexts and buffers between texts, so each thread makes its own.
class TextDecipher final {
public:
    explicit TextDecipher(std::string_view keyText);
    ~TextDecipher();
    TextDecipher(const TextDecipher&) = delete;
    TextDecipher& operator=(const TextDecipher&) = delete;
    // As DecryptText: "" for "", NULs removed, blanks trimmed; throws
    // CipherError for a text that does not decipher.
    std::string Decrypt(std::string_view cipherText);
    // The same into `plain`, whose old content is replaced; the scratch space
    // stays with the decipher, so a text costs no allocation beyond its own
    // result. On a CipherError `plain` holds nothing useful.
    void DecryptInto(std::string_view cipherText, std::string& plain);

private:
    std::unique_ptr<AesSiv> siv_;
    std::string raw_;
    std::string opened_;
};

// The fixed text from which every user's session key is derived.
inline constexpr std::string_view kDerivationKey = "3F7B29D04A6C51E8";

// First 16 characters of the id's cipher text under the derivation key; ""
// for an empty id.
std::string DeriveSessionKey(std::string_view userId);

// Under the session's SessionCipherKey. Empty in gives empty out without
// touching the cipher. DecryptText removes NULs and trims blanks.
std::string EncryptText(std::string_view plain);
std::string DecryptText(std::string_view cipherText);

}  // namespace fav
