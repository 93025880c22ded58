#include "service/cipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <memory>

#include "service/aes_siv.h"
#include "service/code_page.h"
#include "service/session_state.h"
#include "service/wipe_text.h"

namespace fav {
namespace {

constexpr std::size_t kTagSize = AesSiv::kTagSize;

AesSiv::Key KeyBytes(std::string_view keyText) {
    AesSiv::Key key{};
    SHA256(reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size(), key.data());
    return key;
}

// The cipher of the key text last used on this thread. The session's key is
// used for every text of a session, so its key schedules are made once, not
// once per text; a thread's cache holds what the session globals hold anyway.
AesSiv& SivFor(std::string_view keyText) {
    thread_local std::string cachedKeyText;
    thread_local std::unique_ptr<AesSiv> cached;
    if (!cached || cachedKeyText != keyText) {
        cached = std::make_unique<AesSiv>(KeyBytes(keyText));
        cachedKeyText.assign(keyText);
    }
    return *cached;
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

// The value of each base64url character, -1 for any other byte.
constexpr std::array<signed char, 256> kBase64UrlValues = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kBase64Url[i])] = static_cast<signed char>(i);
    return values;
}();

// Decodes into `out`, whose old content is replaced. A list load decodes
// hundreds of thousands of texts, so this works a whole group of four
// characters at a time into room made once.
void Base64UrlDecode(std::string_view text, std::string& out) {
    if (text.size() % 4 == 1)
        throw CipherError("cipher text has an impossible length");
    out.resize(text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1));
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t whole = text.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        const int a = kBase64UrlValues[in[i]], b = kBase64UrlValues[in[i + 1]],
                  c = kBase64UrlValues[in[i + 2]], d = kBase64UrlValues[in[i + 3]];
        if ((a | b | c | d) < 0)
            throw CipherError("cipher text is not base64url");
        const unsigned v =
            (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
        *o++ = static_cast<unsigned char>(v >> 16);
        *o++ = static_cast<unsigned char>(v >> 8);
        *o++ = static_cast<unsigned char>(v);
    }
    const std::size_t rest = text.size() - whole;
    if (rest == 0)
        return;
    unsigned v = 0;
    for (std::size_t i = 0; i < rest; ++i) {
        const int value = kBase64UrlValues[in[whole + i]];
        if (value < 0)
            throw CipherError("cipher text is not base64url");
        v = (v << 6) | static_cast<unsigned>(value);
    }
    // Leftover bits must be zero, so that each byte string has one spelling.
    if (rest == 2) {
        if ((v & 0xF) != 0)
            throw CipherError("cipher text is not canonical");
        *o = static_cast<unsigned char>(v >> 4);
    } else {
        if ((v & 0x3) != 0)
            throw CipherError("cipher text is not canonical");
        o[0] = static_cast<unsigned char>(v >> 10);
        o[1] = static_cast<unsigned char>(v >> 2);
    }
}

}  // namespace

std::string EncryptWithKey(std::string_view keyText, std::string_view plain) {
    std::string sealed;
    SivFor(keyText).Seal(plain, sealed);
    return Base64UrlEncode(reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size());
}

namespace {

// `raw` is scratch space the caller may reuse between texts.
std::string OpenText(AesSiv& siv, std::string_view cipherText, std::string& raw) {
    Base64UrlDecode(cipherText, raw);
    if (raw.size() < kTagSize)
        throw CipherError("cipher text is too short");
    std::string plain;
    if (!siv.Open(raw, plain))
        throw CipherError("cipher text failed authentication");
    return plain;
}

std::string CleanDecrypted(std::string plain) {
    std::erase(plain, '\0');
    std::string clean(TrimBlanks(plain));
    WipeText(plain);
    return clean;
}

}  // namespace

std::string DecryptWithKey(std::string_view keyText, std::string_view cipherText) {
    std::string raw;
    std::string plain = OpenText(SivFor(keyText), cipherText, raw);
    WipeText(raw);
    return plain;
}

TextDecipher::TextDecipher(std::string_view keyText)
    : siv_(std::make_unique<AesSiv>(KeyBytes(keyText))) {}

TextDecipher::~TextDecipher() {
    // The last texts deciphered (a site's password, as likely as not).
    WipeText(raw_);
    WipeText(opened_);
}

std::string TextDecipher::Decrypt(std::string_view cipherText) {
    std::string plain;
    DecryptInto(cipherText, plain);
    return plain;
}

void TextDecipher::DecryptInto(std::string_view cipherText, std::string& plain) {
    if (cipherText.empty()) {
        plain.clear();
        return;
    }
    Base64UrlDecode(cipherText, raw_);
    if (raw_.size() < kTagSize)
        throw CipherError("cipher text is too short");
    if (!siv_->Open(raw_, opened_))
        throw CipherError("cipher text failed authentication");
    std::erase(opened_, '\0');
    plain.assign(TrimBlanks(opened_));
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
