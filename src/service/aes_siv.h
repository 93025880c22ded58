#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace fav {

// AES-128-SIV (RFC 5297) without associated data, with all per-key work done
// once: the two key schedules, the CMAC subkeys and S2V's first block. A
// message then costs only its own AES blocks, which is what lets a list of
// hundreds of thousands of names decipher in a fraction of a second; the
// one-shot EVP interface pays a key schedule and several allocations for
// each text. The output is byte-identical to OpenSSL's "AES-128-SIV".
//
// Holds reusable cipher contexts: one instance per thread.
class AesSiv final {
public:
    static constexpr std::size_t kTagSize = 16;
    using Key = std::array<unsigned char, 32>;  // K1 (S2V) then K2 (CTR)

    explicit AesSiv(const Key& key);
    ~AesSiv();
    AesSiv(const AesSiv&) = delete;
    AesSiv& operator=(const AesSiv&) = delete;

    // V followed by C, written over `out`.
    void Seal(std::string_view plain, std::string& out);
    // The plain text of V‖C into `plain`; false when the text is shorter
    // than the tag or fails authentication (then `plain` holds nothing useful).
    bool Open(std::string_view sealed, std::string& plain);

private:
    using Block = std::array<unsigned char, 16>;

    Block Cmac(const unsigned char* data, std::size_t size);
    Block S2V(const unsigned char* data, std::size_t size);
    void Ctr(const Block& v, const unsigned char* in, std::size_t size, unsigned char* out);
    Block EncryptBlock(const Block& in);

    EVP_CIPHER_CTX* ecb_ = nullptr;  // K1, one block at a time for CMAC
    // K2, one block at a time: counter mode is made here, as setting a new
    // counter on an OpenSSL CTR context costs more than a short text's blocks.
    EVP_CIPHER_CTX* ctr_ = nullptr;
    Block subkey1_{};  // CMAC's K1 and K2 subkeys
    Block subkey2_{};
    Block zeroMac_{};  // CMAC(K1, 0^128), S2V's start for every message
    std::string buffer_;
    std::string keystream_;
};

}  // namespace fav
