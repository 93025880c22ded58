/*
 * Seals site passwords with libsodium's XChaCha20-Poly1305 into marker-prefixed base64url text,
 * and opens them again. SealText pads the password to 32-byte blocks and prefixes an 8-byte key
 * id, a keyed BLAKE2b digest. It then adds a random nonce and authenticates the marker, key id,
 * user id and host as associated data. OpenSeal first tries the older unbound form through
 * OpenSealedText, then decodes the bound form, compares key ids and decrypts for the given place.
 * Key bytes are touched only inside GuardedKey::Use callbacks, and padded plain text lives in
 * WipedBytes, which zeroes it when destroyed.
 */
#include "vault/site_seal.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

#include "vault/protection_key.h"

namespace fav {
namespace {

constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kPadBlock = 32;
// URL-safe alphabet without '=' padding, the same characters IsBase64UrlChar accepts before
// decoding.
constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
// The key id is this label hashed under the key. Another label would give every key a new id, so
// existing bound values would open as OtherKey.
constexpr std::string_view kKeyIdLabel = "favorite sealed site password key id 2";

using KeyId = std::array<unsigned char, kKeyIdBytes>;

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

bool IsBase64UrlChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Wiped when it goes: the bytes of a padded password pass through it.
struct WipedBytes {
    std::vector<unsigned char> bytes;
    explicit WipedBytes(std::size_t size) : bytes(size) {}
    // Runs on every way out of scope, exceptions included.
    ~WipedBytes() { sodium_memzero(bytes.data(), bytes.size()); }
    // Copying is deleted, so no second copy of the bytes exists for the wipe to miss.
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
};

// The decoded body after `marker`; none when it is no body of that form.
std::optional<std::vector<unsigned char>> DecodeBody(std::string_view text, std::string_view marker,
                                                     std::size_t leastBytes) {
    if (!text.starts_with(marker))
        return std::nullopt;
    const std::string_view body = text.substr(marker.size());
    // Padding, whitespace or any other character makes the text no body of this form, rather than
    // a partly decoded one.
    if (!std::all_of(body.begin(), body.end(), IsBase64UrlChar))
        return std::nullopt;
    // Three quarters of the character count, plus one byte, bounds the decoded size. For example,
    // 43 characters decode to at most 32 bytes into a 33-byte buffer.
    std::vector<unsigned char> raw(body.size() * 3 / 4 + 1);
    std::size_t length = 0;
    // A decoding error and a body shorter than its fixed parts both mean the text is not this
    // form.
    if (sodium_base642bin(raw.data(), raw.size(), body.data(), body.size(), nullptr, &length,
                          nullptr, kVariant) != 0 ||
        length < leastBytes)
        return std::nullopt;
    raw.resize(length);
    return raw;
}

std::optional<std::vector<unsigned char>> DecodeBound(std::string_view text) {
    // The smallest bound body is 8 + 24 + 32 + 16 = 80 bytes, since padding always leaves at least
    // one block.
    std::optional<std::vector<unsigned char>> raw =
        DecodeBody(text, kBoundSealMarker, kKeyIdBytes + kNonceBytes + kPadBlock + kTagBytes);
    // Padding makes every cipher text a whole number of blocks.
    if (raw && (raw->size() - kKeyIdBytes - kNonceBytes - kTagBytes) % kPadBlock != 0)
        return std::nullopt;
    return raw;
}

KeyId KeyIdOf(const GuardedKey& key) {
    KeyId id{};
    // The key is the digest key and the label is the message, so the id reveals only whether two
    // keys are equal.
    key.Use([&](std::span<const unsigned char, GuardedKey::kBytes> k) {
        crypto_generichash(id.data(), id.size(), Bytes(kKeyIdLabel), kKeyIdLabel.size(), k.data(),
                           k.size());
    });
    return id;
}

// The bound form's associated data: marker, key id, user id and host, each
// part but the fixed-length ones ended by a NUL, which neither holds, so no
// two different places give the same bytes.
std::string AssociatedData(const KeyId& id, const SealPlace& place) {
    std::string data(kBoundSealMarker);
    // The id may hold NUL bytes, but its fixed length still fixes where the user id starts.
    data.append(reinterpret_cast<const char*>(id.data()), id.size());
    data += place.userId;
    data.push_back('\0');
    data += place.host;
    data.push_back('\0');
    return data;
}

std::string Encode(std::string_view marker, const std::vector<unsigned char>& raw) {
    std::string out(marker);
    // The encoded length includes a terminating NUL. The resize trims at that NUL, which base64
    // text never contains.
    std::string encoded(sodium_base64_ENCODED_LEN(raw.size(), kVariant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), raw.data(), raw.size(), kVariant);
    encoded.resize(encoded.find('\0'));
    out += encoded;
    return out;
}

}  // namespace

SealForm SealFormOf(std::string_view text) {
    if (DecodeBound(text))
        return SealForm::Bound;
    if (DecodeBody(text, kSealMarker, kNonceBytes + kTagBytes))
        return SealForm::Unbound;
    return SealForm::None;
}

SealPlace SealPlaceOf(std::string_view userId, std::string_view siteAddress) {
    std::string host = ServiceHostForSalt(siteAddress);
    // "example.org." names the same host as "example.org".
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    return SealPlace{std::string(userId), std::move(host)};
}

std::string SealText(const GuardedKey& key, const SealPlace& place, std::string_view plain) {
    EnsureSodium();
    // Always at least one more block than fits, as sodium_pad needs a byte for its marker. A
    // 31-byte password pads to 32 bytes, a 32-byte one to 64.
    const std::size_t blocks = plain.size() / kPadBlock + 1;
    WipedBytes padded(blocks * kPadBlock);
    std::copy(plain.begin(), plain.end(), padded.bytes.begin());
    std::size_t paddedLength = 0;
    sodium_pad(&paddedLength, padded.bytes.data(), plain.size(), kPadBlock, padded.bytes.size());

    const KeyId id = KeyIdOf(key);
    const std::string associated = AssociatedData(id, place);
    // Layout: key id, nonce, then cipher text with its tag, matching what DecodeBound and OpenSeal
    // read.
    std::vector<unsigned char> raw(kKeyIdBytes + kNonceBytes + paddedLength + kTagBytes);
    std::copy(id.begin(), id.end(), raw.begin());
    unsigned char* const nonce = raw.data() + kKeyIdBytes;
    // A 24-byte nonce is long enough to be drawn at random for every seal.
    randombytes_buf(nonce, kNonceBytes);
    unsigned long long written = 0;
    key.Use([&](std::span<const unsigned char, GuardedKey::kBytes> k) {
        // The cipher text is written straight after the nonce inside raw.
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            nonce + kNonceBytes, &written, padded.bytes.data(), paddedLength, Bytes(associated),
            associated.size(), nullptr, nonce, k.data());
    });
    return Encode(kBoundSealMarker, raw);
}

OpenedSeal OpenSeal(const GuardedKey& key, const SealPlace& place, std::string_view sealed) {
    OpenedSeal result;
    // The first form is tried before the bound one. unboundForm tells the caller to seal the value
    // again.
    if (std::optional<std::string> plain = OpenSealedText(key, sealed)) {
        result.status = SealOpening::Opened;
        result.plain = std::move(*plain);
        result.unboundForm = true;
        return result;
    }
    const std::optional<std::vector<unsigned char>> raw = DecodeBound(sealed);
    if (!raw) {
        // Not bound but still sealed means a first-form value that did not authenticate under this
        // key.
        result.status = IsSealed(sealed) ? SealOpening::OtherKey : SealOpening::NotSealed;
        return result;
    }
    KeyId id{};
    std::copy_n(raw->begin(), kKeyIdBytes, id.begin());
    // A different id means another key, decided without trying to decrypt. sodium_memcmp compares
    // in constant time.
    if (sodium_memcmp(id.data(), KeyIdOf(key).data(), id.size()) != 0) {
        result.status = SealOpening::OtherKey;
        return result;
    }
    // The place comes from the caller and not from the value, so any other user id or host fails
    // authentication.
    const std::string associated = AssociatedData(id, place);
    const unsigned char* const nonce = raw->data() + kKeyIdBytes;
    const std::size_t cipherBytes = raw->size() - kKeyIdBytes - kNonceBytes;
    // DecodeBound guarantees at least one 32-byte block after the tag.
    WipedBytes padded(cipherBytes - kTagBytes);
    unsigned long long length = 0;
    bool opened = false;
    key.Use([&](std::span<const unsigned char, GuardedKey::kBytes> k) {
        opened = crypto_aead_xchacha20poly1305_ietf_decrypt(
                     padded.bytes.data(), &length, nullptr, nonce + kNonceBytes, cipherBytes,
                     Bytes(associated), associated.size(), nonce, k.data()) == 0;
    });
    std::size_t plainLength = 0;
    // The key id matched, so a failed decryption or bad padding means the value was made for
    // another place or was altered.
    if (!opened || sodium_unpad(&plainLength, padded.bytes.data(), length, kPadBlock) != 0) {
        // The key is this one: the value was made for another place, or changed.
        result.status = SealOpening::OtherPlace;
        return result;
    }
    result.status = SealOpening::Opened;
    // The plain text is copied out before padded is wiped on return.
    result.plain.assign(reinterpret_cast<const char*>(padded.bytes.data()), plainLength);
    return result;
}

bool SealedUnder(const GuardedKey& key, std::string_view sealed) {
    // For the bound form only the key id is compared, so no place is needed.
    if (const std::optional<std::vector<unsigned char>> raw = DecodeBound(sealed))
        return sodium_memcmp(raw->data(), KeyIdOf(key).data(), kKeyIdBytes) == 0;
    std::optional<std::string> plain = OpenSealedText(key, sealed);
    if (!plain)
        return false;
    // Only the fact that it opened matters, so the opened text is wiped at once.
    sodium_memzero(plain->data(), plain->size());
    return true;
}

std::optional<std::string> OpenSealedText(const GuardedKey& key, std::string_view sealed) {
    const std::optional<std::vector<unsigned char>> raw =
        DecodeBody(sealed, kSealMarker, kNonceBytes + kTagBytes);
    if (!raw)
        return std::nullopt;
    // Sized to the cipher text minus its tag. length then reports how much was written.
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
