/*
 * Implements AES-128-SIV over single AES block calls. The constructor keys two ECB contexts, one
 * per key half, and precomputes the CMAC subkeys and the CMAC of the zero block. Seal derives the
 * tag V by S2V over the plain text, then counter-mode enciphers under V; Open runs counter mode
 * first and recomputes S2V over the result to compare. S2V and Ctr reuse buffer_ and keystream_,
 * so calls on one instance must not overlap.
 */
#include "service/aes_siv.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "service/cipher_error.h"

namespace fav {
namespace {

using Block = std::array<unsigned char, 16>;

// Multiplication by x in GF(2^128), RFC 5297's dbl().
Block Double(const Block& in) {
    // Shifts the 128-bit big-endian value left by one bit; when the top bit falls out, the RFC's
    // constant is folded into the last byte.
    Block out{};
    for (std::size_t i = 0; i < 15; ++i)
        out[i] = static_cast<unsigned char>((in[i] << 1) | (in[i + 1] >> 7));
    out[15] = static_cast<unsigned char>(in[15] << 1);
    if ((in[0] & 0x80) != 0)
        out[15] ^= 0x87;
    return out;
}

void XorInto(unsigned char* target, const unsigned char* with, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        target[i] ^= with[i];
}

EVP_CIPHER_CTX* KeyedContext(const char* algorithm, const unsigned char* key) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, algorithm, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const bool ok = cipher != nullptr && ctx != nullptr &&
                    EVP_EncryptInit_ex2(ctx, cipher, key, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
    EVP_CIPHER_free(cipher);  // the context keeps its own reference
    if (!ok) {
        EVP_CIPHER_CTX_free(ctx);
        throw CipherError(std::string("cannot set up ") + algorithm);
    }
    return ctx;
}

}  // namespace

AesSiv::AesSiv(const Key& key) {
    ecb_ = KeyedContext("AES-128-ECB", key.data());
    try {
        ctr_ = KeyedContext("AES-128-ECB", key.data() + 16);
    } catch (...) {
        EVP_CIPHER_CTX_free(ecb_);
        throw;
    }
    // The subkeys must be set before zeroMac_, which is computed through Cmac.
    subkey1_ = Double(EncryptBlock(Block{}));
    subkey2_ = Double(subkey1_);
    zeroMac_ = Cmac(Block{}.data(), 16);
}

AesSiv::~AesSiv() {
    EVP_CIPHER_CTX_free(ecb_);
    EVP_CIPHER_CTX_free(ctr_);
}

AesSiv::Block AesSiv::EncryptBlock(const Block& in) {
    Block out{};
    int written = 0;
    if (EVP_EncryptUpdate(ecb_, out.data(), &written, in.data(), 16) != 1 || written != 16)
        throw CipherError("AES block encryption failed");
    return out;
}

AesSiv::Block AesSiv::Cmac(const unsigned char* data, std::size_t size) {
    // CBC-MAC over every block but the last, which is completed with a subkey.
    const std::size_t blocks = size == 0 ? 1 : (size + 15) / 16;
    Block x{};
    for (std::size_t i = 0; i + 1 < blocks; ++i) {
        XorInto(x.data(), data + i * 16, 16);
        x = EncryptBlock(x);
    }
    const std::size_t tail = size - (blocks - 1) * 16;
    Block last{};
    std::memcpy(last.data(), data + (blocks - 1) * 16, tail);
    if (tail == 16) {
        XorInto(last.data(), subkey1_.data(), 16);
    } else {
        last[tail] = 0x80;
        XorInto(last.data(), subkey2_.data(), 16);
    }
    XorInto(x.data(), last.data(), 16);
    return EncryptBlock(x);
}

AesSiv::Block AesSiv::S2V(const unsigned char* data, std::size_t size) {
    if (size >= 16) {
        // T = P xorend D: the last 16 bytes of the message take D in.
        buffer_.assign(reinterpret_cast<const char*>(data), size);
        auto* t = reinterpret_cast<unsigned char*>(buffer_.data());
        XorInto(t + size - 16, zeroMac_.data(), 16);
        return Cmac(t, size);
    }
    // Under 16 bytes the size is at most 15, so padded[size] stays in range.
    Block t = Double(zeroMac_);
    Block padded{};
    std::memcpy(padded.data(), data, size);
    padded[size] = 0x80;
    XorInto(t.data(), padded.data(), 16);
    return Cmac(t.data(), 16);
}

void AesSiv::Ctr(const Block& v, const unsigned char* in, std::size_t size, unsigned char* out) {
    if (size == 0)
        return;
    Block counter = v;
    // Clearing these two bits is SIV's rule for turning V into the first counter.
    counter[8] &= 0x7f;
    counter[12] &= 0x7f;
    // With bit 31 cleared the low 32 bits cannot carry over for any text
    // shorter than 2^31 blocks, so only they count up.
    const std::uint32_t low = (std::uint32_t{counter[12]} << 24) |
                              (std::uint32_t{counter[13]} << 16) |
                              (std::uint32_t{counter[14]} << 8) | std::uint32_t{counter[15]};
    const std::size_t blocks = (size + 15) / 16;
    keystream_.resize(blocks * 16);
    auto* stream = reinterpret_cast<unsigned char*>(keystream_.data());
    for (std::size_t b = 0; b < blocks; ++b) {
        // Example: low 0x7FFFFFFE over three blocks gives 0x7FFFFFFE, 0x7FFFFFFF and 0x80000000,
        // still within 32 bits.
        const std::uint32_t n = low + static_cast<std::uint32_t>(b);
        counter[12] = static_cast<unsigned char>(n >> 24);
        counter[13] = static_cast<unsigned char>(n >> 16);
        counter[14] = static_cast<unsigned char>(n >> 8);
        counter[15] = static_cast<unsigned char>(n);
        std::memcpy(stream + b * 16, counter.data(), 16);
    }
    int written = 0;
    // All counter blocks are enciphered in place in one call, giving the keystream.
    if (EVP_EncryptUpdate(ctr_, stream, &written, stream, static_cast<int>(blocks * 16)) != 1 ||
        written != static_cast<int>(blocks * 16))
        throw CipherError("AES-CTR failed");
    for (std::size_t i = 0; i < size; ++i)
        out[i] = in[i] ^ stream[i];
}

void AesSiv::Seal(std::string_view plain, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(plain.data());
    const Block v = S2V(p, plain.size());
    out.resize(kTagSize + plain.size());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(o, v.data(), kTagSize);
    Ctr(v, p, plain.size(), o + kTagSize);
}

bool AesSiv::Open(std::string_view sealed, std::string& plain) {
    if (sealed.size() < kTagSize)
        return false;
    const auto* s = reinterpret_cast<const unsigned char*>(sealed.data());
    Block v{};
    std::memcpy(v.data(), s, kTagSize);
    plain.resize(sealed.size() - kTagSize);
    auto* p = reinterpret_cast<unsigned char*>(plain.data());
    // Deciphers before checking, since S2V needs the plain text; the tag compare runs in constant
    // time.
    Ctr(v, s + kTagSize, plain.size(), p);
    const Block check = S2V(p, plain.size());
    return CRYPTO_memcmp(check.data(), v.data(), kTagSize) == 0;
}

}  // namespace fav
