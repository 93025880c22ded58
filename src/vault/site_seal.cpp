#include "vault/site_seal.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace fav {
namespace {

constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

bool IsBase64UrlChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The decoded body: nonce, cipher text and tag; none when it is no body.
std::optional<std::vector<unsigned char>> DecodeBody(std::string_view text) {
    if (!text.starts_with(kSealMarker))
        return std::nullopt;
    const std::string_view body = text.substr(kSealMarker.size());
    if (!std::all_of(body.begin(), body.end(), IsBase64UrlChar))
        return std::nullopt;
    std::vector<unsigned char> raw(body.size() * 3 / 4 + 1);
    std::size_t length = 0;
    if (sodium_base642bin(raw.data(), raw.size(), body.data(), body.size(), nullptr, &length,
                          nullptr, kVariant) != 0 ||
        length < kNonceBytes + kTagBytes)
        return std::nullopt;
    raw.resize(length);
    return raw;
}

}  // namespace

bool IsSealed(std::string_view text) {
    return DecodeBody(text).has_value();
}

std::string SealText(const GuardedKey& key, std::string_view plain) {
    EnsureSodium();
    std::vector<unsigned char> raw(kNonceBytes + plain.size() + kTagBytes);
    randombytes_buf(raw.data(), kNonceBytes);
    unsigned long long written = 0;
    key.Use([&](std::span<const unsigned char, GuardedKey::kBytes> k) {
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            raw.data() + kNonceBytes, &written, Bytes(plain), plain.size(), Bytes(kSealMarker),
            kSealMarker.size(), nullptr, raw.data(), k.data());
    });
    std::string out(kSealMarker);
    std::string encoded(sodium_base64_ENCODED_LEN(raw.size(), kVariant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), raw.data(), raw.size(), kVariant);
    encoded.resize(encoded.find('\0'));
    out += encoded;
    return out;
}

std::optional<std::string> OpenSealedText(const GuardedKey& key, std::string_view sealed) {
    const std::optional<std::vector<unsigned char>> raw = DecodeBody(sealed);
    if (!raw)
        return std::nullopt;
    std::string plain(raw->size() - kNonceBytes - kTagBytes, '\0');
    unsigned long long length = 0;
    bool opened = false;
    key.Use([&](std::span<const unsigned char, GuardedKey::kBytes> k) {
        opened = crypto_aead_xchacha20poly1305_ietf_decrypt(
                     reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr,
                     raw->data() + kNonceBytes, raw->size() - kNonceBytes, Bytes(kSealMarker),
                     kSealMarker.size(), raw->data(), k.data()) == 0;
    });
    if (!opened)
        return std::nullopt;
    plain.resize(length);
    return plain;
}

}  // namespace fav
