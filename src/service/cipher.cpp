#include "service/cipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <memory>

#include "service/code_page.h"
#include "service/session_state.h"

namespace fav {
namespace {

constexpr std::size_t kTagSize = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Fetched once; the fetched algorithm is immutable and shared read-only.
const EVP_CIPHER* SivCipher() {
    static const std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
        EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr), &EVP_CIPHER_free);
    if (!cipher)
        throw CipherError("AES-128-SIV is not available in this OpenSSL");
    return cipher.get();
}

std::array<unsigned char, 32> KeyBytes(std::string_view keyText) {
    std::array<unsigned char, 32> key{};
    SHA256(reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size(), key.data());
    return key;
}

constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Base64UrlEncode(const unsigned char* data, std::size_t size) {
    std::string out;
    out.reserve((size * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out.push_back(kBase64Url[(v >> 18) & 63]);
        out.push_back(kBase64Url[(v >> 12) & 63]);
        out.push_back(kBase64Url[(v >> 6) & 63]);
        out.push_back(kBase64Url[v & 63]);
    }
    if (size - i == 1) {
        const unsigned v = data[i] << 16;
        out.push_back(kBase64Url[(v >> 18) & 63]);
        out.push_back(kBase64Url[(v >> 12) & 63]);
    } else if (size - i == 2) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out.push_back(kBase64Url[(v >> 18) & 63]);
        out.push_back(kBase64Url[(v >> 12) & 63]);
        out.push_back(kBase64Url[(v >> 6) & 63]);
    }
    return out;
}

int Base64UrlValue(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}

std::string Base64UrlDecode(std::string_view text) {
    if (text.size() % 4 == 1)
        throw CipherError("cipher text has an impossible length");
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = Base64UrlValue(c);
        if (v < 0)
            throw CipherError("cipher text is not base64url");
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero, so that each byte string has one spelling.
    if ((buffer & ((1u << bits) - 1)) != 0)
        throw CipherError("cipher text is not canonical");
    return out;
}

}  // namespace

std::string EncryptWithKey(std::string_view keyText, std::string_view plain) {
    const auto key = KeyBytes(keyText);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), SivCipher(), key.data(), nullptr, nullptr) != 1) {
        throw CipherError("cannot set up the cipher");
    }
    std::string buffer(kTagSize + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(buffer.data());
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), out + kTagSize, &written,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1) {
        throw CipherError("encryption failed");
    }
    int finalLength = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out + kTagSize + written, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, out) != 1) {
        throw CipherError("encryption failed");
    }
    return Base64UrlEncode(out, kTagSize + static_cast<std::size_t>(written + finalLength));
}

namespace {

std::string DecryptWithKeyBytes(const unsigned char* key, std::string_view cipherText) {
    std::string raw = Base64UrlDecode(cipherText);
    if (raw.size() < kTagSize)
        throw CipherError("cipher text is too short");
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    auto* bytes = reinterpret_cast<unsigned char*>(raw.data());
    if (!ctx || EVP_DecryptInit_ex2(ctx.get(), SivCipher(), key, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, bytes) != 1) {
        throw CipherError("cannot set up the cipher");
    }
    std::string plain(raw.size() - kTagSize, '\0');
    int written = 0;
    const int ok =
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                          bytes + kTagSize, static_cast<int>(raw.size() - kTagSize));
    int finalLength = 0;
    if (ok != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written,
                            &finalLength) != 1) {
        throw CipherError("cipher text failed authentication");
    }
    plain.resize(static_cast<std::size_t>(written + finalLength));
    return plain;
}

std::string CleanDecrypted(std::string plain) {
    std::erase(plain, '\0');
    return std::string(TrimBlanks(plain));
}

}  // namespace

std::string DecryptWithKey(std::string_view keyText, std::string_view cipherText) {
    const auto key = KeyBytes(keyText);
    return DecryptWithKeyBytes(key.data(), cipherText);
}

TextDecipher::TextDecipher(std::string_view keyText) {
    const auto key = KeyBytes(keyText);
    std::copy(key.begin(), key.end(), key_);
}

std::string TextDecipher::Decrypt(std::string_view cipherText) const {
    if (cipherText.empty())
        return {};
    return CleanDecrypted(DecryptWithKeyBytes(key_, cipherText));
}

std::string DeriveSessionKey(std::string_view userId) {
    if (userId.empty())
        return {};
    const std::string full = EncryptWithKey(kDerivationKey, userId);
    return full.size() > 15 ? full.substr(0, 16) : std::string();
}

std::string EncryptText(std::string_view plain) {
    if (plain.empty())
        return {};
    return EncryptWithKey(Session().SessionCipherKey, plain);
}

std::string DecryptText(std::string_view cipherText) {
    if (cipherText.empty())
        return {};
    return CleanDecrypted(DecryptWithKey(Session().SessionCipherKey, cipherText));
}

}  // namespace fav
