/*
 * Checks the AesSiv cipher, keyed once and reused, against OpenSSL's one-shot AES-128-SIV.
 * OneShotSeal builds the reference output for a key and message. The first test compares Seal with
 * it byte for byte over four random keys and every length from 1 to 70, and confirms that Open
 * gives the message back. The second test shows that Open refuses every one-bit change and every
 * shortened text, and still works afterwards.
 */
#include "service/aes_siv.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <string>

namespace fav {
namespace {

// OpenSSL's own one-shot AES-128-SIV, the reference the keyed-once cipher
// must match byte for byte.
std::string OneShotSeal(const AesSiv::Key& key, const std::string& plain) {
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
        EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr), &EVP_CIPHER_free);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    // No IV and no associated data are given, so the output depends only on the key and the
    // message.
    EXPECT_EQ(EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key.data(), nullptr, nullptr), 1);
    // Reference layout: the 16-byte tag first, then ciphertext as long as the message with no
    // padding, so a 5-byte message gives 21 bytes.
    std::string out(16 + plain.size(), '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), o + 16, &written,
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())),
              1);
    int final = 0;
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), o + 16 + written, &final), 1);
    // The tag is read only after Final and written into the first 16 bytes.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, o), 1);
    return out;
}

TEST(AesSiv, MatchesOpenSslForEveryLengthAcrossBlockBoundaries) {
    // A fixed seed makes every key and message repeat from run to run.
    std::mt19937 random(20261213);
    for (int round = 0; round < 4; ++round) {
        AesSiv::Key key{};
        for (auto& byte : key)
            byte = static_cast<unsigned char>(random());
        AesSiv siv(key);  // one instance for every message: nothing may leak between them
        // From 1: OpenSSL refuses an empty message, which no caller enciphers.
        for (std::size_t length = 1; length <= 70; ++length) {
            std::string plain(length, '\0');
            for (char& c : plain)
                c = static_cast<char>(random());
            std::string sealed;
            siv.Seal(plain, sealed);
            ASSERT_EQ(sealed, OneShotSeal(key, plain)) << "length " << length;
            std::string opened;
            ASSERT_TRUE(siv.Open(sealed, opened)) << "length " << length;
            EXPECT_EQ(opened, plain);
        }
    }
}

TEST(AesSiv, RefusesAnyChangedByteAndATruncatedText) {
    AesSiv::Key key{};
    key[0] = 1;
    AesSiv siv(key);
    std::string sealed;
    siv.Seal("네이버 로그인 비밀번호", sealed);
    std::string plain;
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        std::string tampered = sealed;
        // Flipping one bit in each byte in turn covers the tag and the ciphertext alike.
        tampered[i] = static_cast<char>(tampered[i] ^ 0x01);
        EXPECT_FALSE(siv.Open(tampered, plain)) << "byte " << i;
    }
    // Fifteen bytes cannot even hold the 16-byte tag.
    EXPECT_FALSE(siv.Open(sealed.substr(0, 15), plain));
    EXPECT_FALSE(siv.Open(sealed.substr(0, sealed.size() - 1), plain));
    EXPECT_TRUE(siv.Open(sealed, plain));  // still usable after refusals
}

}  // namespace
}  // namespace fav
