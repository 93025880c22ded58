/*
 * Times several ways of deciphering base64url AES-SIV cipher texts: OpenSSL's EVP with a new or a
 * reused context, the program's TextDecipher built per text, and TextDecipher built once per
 * thread. Every way goes through Timed, which measures wall time on steady_clock and process CPU
 * time, sums plain bytes and counts CipherError failures. The OpenSSL way decodes the text, takes
 * the 16-byte tag from its front, deciphers the rest and cleans the result. KeyedOnce gives each
 * thread its own slot in `parts` and sums the slots only after every thread has joined.
 */
#include "cipher_timings.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <span>
#include <stdexcept>
#include <thread>

#include "service/cipher.h"
#include "service/code_page.h"

namespace fav::bench {
namespace {

constexpr std::size_t kTagSize = 16;
using Key = std::array<unsigned char, 32>;

// The key text is hashed with SHA-256 into 32 bytes, the double-length key that AES-128-SIV takes.
Key KeyOf(const std::string& keyText) {
    Key key{};
    SHA256(reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size(), key.data());
    return key;
}

// This is user plus system time of the whole process, every thread included, so with two working
// threads it can exceed the wall time.
double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Times `decipher` over every text; it returns the plain text or throws.
template <typename Decipher>
CipherTiming Timed(std::span<const std::string_view> texts, Decipher decipher) {
    CipherTiming timing;
    const double cpuStart = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    for (const std::string_view text : texts) {
        // Empty texts count as neither plain bytes nor failures.
        if (text.empty())
            continue;
        try {
            timing.plainBytes += decipher(text).size();
        } catch (const CipherError&) {
            ++timing.failures;
        }
    }
    timing.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    timing.cpuMs = CpuMs() - cpuStart;
    return timing;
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
    return c == '_' ? 63 : -1;
}

// Each character adds 6 bits, and a byte goes out whenever 8 or more are held. For example, "QQ"
// gives 16 then 16<<6|16 = 1040 with 12 bits, so 1040>>4 = 65 ('A') goes out. The 4 bits left over
// at the end are dropped, and '=' padding throws. High bits that shift out of `buffer` do not
// matter, since only the low byte is read.
std::string Base64UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int v = Base64UrlValue(c);
        if (v < 0)
            throw CipherError("not base64url");
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// NUL bytes are removed wherever they are, before TrimBlanks sees the text.
std::string Cleaned(std::string plain) {
    std::erase(plain, '\0');
    return std::string(TrimBlanks(plain));
}

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The fetch happens once per process. If it fails, every call throws.
const EVP_CIPHER* Siv() {
    static const std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
        EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr), &EVP_CIPHER_free);
    if (!cipher)
        throw std::runtime_error("no AES-128-SIV in this OpenSSL");
    return cipher.get();
}

// One AES-SIV decryption through EVP on `ctx`, the key set anew.
std::string OpenSslOpen(EVP_CIPHER_CTX* ctx, const Key& key, std::string_view text) {
    std::string raw = Base64UrlDecode(text);
    // Without this check, `raw.size() - kTagSize` would wrap around.
    if (raw.size() < kTagSize)
        throw CipherError("too short");
    auto* bytes = reinterpret_cast<unsigned char*>(raw.data());
    // The key is set again on every call, so one context can serve many texts. The tag must be set
    // before EVP_DecryptFinal_ex checks it.
    if (EVP_DecryptInit_ex2(ctx, Siv(), key.data(), nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kTagSize, bytes) != 1)
        throw CipherError("set-up");
    std::string plain(raw.size() - kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int written = 0;
    int last = 0;
    if (EVP_DecryptUpdate(ctx, out, &written, bytes + kTagSize,
                          static_cast<int>(raw.size() - kTagSize)) != 1 ||
        EVP_DecryptFinal_ex(ctx, out + written, &last) != 1)
        throw CipherError("authentication");
    plain.resize(static_cast<std::size_t>(written + last));
    return Cleaned(std::move(plain));
}

}  // namespace

CipherTiming OpenSslFreshContext(const std::string& keyText,
                                 const std::vector<std::string_view>& texts) {
    const Key key = KeyOf(keyText);
    return Timed(texts, [&](std::string_view text) {
        Context ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        return OpenSslOpen(ctx.get(), key, text);
    });
}

CipherTiming OpenSslKeyedPerText(const std::string& keyText,
                                 const std::vector<std::string_view>& texts) {
    const Key key = KeyOf(keyText);
    Context ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    return Timed(texts, [&](std::string_view text) { return OpenSslOpen(ctx.get(), key, text); });
}

CipherTiming OwnCipherKeyedPerText(const std::string& keyText,
                                   const std::vector<std::string_view>& texts) {
    return Timed(texts, [&](std::string_view text) {
        TextDecipher decipher(keyText);
        return decipher.Decrypt(text);
    });
}

CipherTiming KeyedOnce(const std::string& keyText, const std::vector<std::string_view>& texts,
                       unsigned threads) {
    // A request for 0 threads runs on 1.
    threads = std::max(1u, threads);
    std::vector<CipherTiming> parts(threads);
    const double cpuStart = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    {
        // The block ends with the jthreads joining, so the timing below covers all of their work.
        std::vector<std::jthread> workers;
        // Each share is rounded up: 10 texts on 3 threads gives 4, so the ranges are [0,4), [4,8)
        // and [8,10). With 2 texts on 3 threads, the third thread gets an empty span.
        const std::size_t share = (texts.size() + threads - 1) / threads;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                const std::size_t begin = std::min(texts.size(), t * share);
                const std::size_t end = std::min(texts.size(), begin + share);
                const std::span<const std::string_view> mine(texts.data() + begin, end - begin);
                TextDecipher decipher(keyText);
                std::string plain;
                // Each thread reuses one output string, and Timed reads its size before the next
                // call overwrites it.
                parts[t] = Timed(mine, [&](std::string_view text) -> const std::string& {
                    decipher.DecryptInto(text, plain);
                    return plain;
                });
            });
        }
    }
    CipherTiming timing;
    timing.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    timing.cpuMs = CpuMs() - cpuStart;
    // Only bytes and failures are taken from the parts. Their own times are overlapping and are
    // not used.
    for (const CipherTiming& part : parts) {
        timing.plainBytes += part.plainBytes;
        timing.failures += part.failures;
    }
    return timing;
}

}  // namespace fav::bench
