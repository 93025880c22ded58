/*
 * Checks the MD5 hex digest and the cipher against fixed answers, then the properties the rest of
 * the service relies on: output that is deterministic and URL-safe, round trips, and errors on
 * damaged input. The SessionCipher fixture puts a derived key into the shared Session() state
 * before each test and clears it afterwards, because EncryptText and DecryptText read that key
 * rather than taking one.
 */
#include <gtest/gtest.h>

#include "service/cipher.h"
#include "service/md5.h"
#include "service/session_state.h"

namespace fav {
namespace {

TEST(Md5Hex, KnownDigests) {
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        // The CP949 bytes B0 A1, hashed whole.
        {"가", "795d6a1c51f0ac4b0856f5cac1846f3f"},
    };
    // The streamed text names the failing case, since the digests alone do not.
    for (const Case& c : cases)
        EXPECT_EQ(Md5Hex(c.text), c.digest) << c.text;
}

// Fixed vectors, checked once against an independent AES-SIV implementation:
// stored server data must stay readable by every later build,
// so any change to the cipher's output fails here.
TEST(Cipher, PinnedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"3F7B29D04A6C51E8", "hong", "VDC7cqg8RZNrJ52_grbz54ClEd0"},
        {"abcdefghijklmnop", "즐겨찾기", "bYA2B84hzQu8EOteN6Uq3ZpBzw_Xa64RcwyerA"},
        {"abcdefghijklmnop", "https://example.com/login?a=1&b=2",
         "0ClG2TRT5CdN-Faf6tdtSCR_zXmAecj4YVCIQ2PO-ZoN96L2OQe1dGGBpxZfK3HyGA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncryptWithKey(c.key, c.plain), c.cipher) << c.plain;
        EXPECT_EQ(DecryptWithKey(c.key, c.cipher), c.plain);
    }
    // The session key for an id is pinned to the first 16 characters of that id's ciphertext under
    // the first case's key, so changing that key or the cipher changes every derived key.
    EXPECT_EQ(DeriveSessionKey("hong"), std::string("VDC7cqg8RZNrJ52_grbz54ClEd0").substr(0, 16));
}

// Deterministic output means equal plaintexts under one key give equal ciphertexts. The characters
// allowed are the URL-safe base64 alphabet with no padding.
TEST(Cipher, OutputIsUrlSafeDeterministicAndLongEnough) {
    for (const std::string& plain : {std::string("a"), std::string("가"), std::string("a b"),
                                     std::string("\t"), std::string(100, ' ')}) {
        const std::string c = EncryptWithKey("k", plain);
        EXPECT_EQ(c, EncryptWithKey("k", plain));
        // Worked minimum: a 16-byte SIV tag plus one byte of text is 17 bytes, which unpadded
        // base64 writes as 23 characters.
        EXPECT_GE(c.size(), 23u);
        EXPECT_EQ(
            c.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos)
            << c;
    }
    // The key must change the output, or every account would share ciphertexts.
    EXPECT_NE(EncryptWithKey("k1", "same"), EncryptWithKey("k2", "same"));
}

class SessionCipher : public ::testing::Test {
protected:
    void SetUp() override { Session().SessionCipherKey = DeriveSessionKey("tester"); }
    // Clearing the key keeps later tests from inheriting this session.
    void TearDown() override { Session().SessionCipherKey.clear(); }
};

TEST_F(SessionCipher, RoundTrips) {
    std::string long_text;
    while (long_text.size() < 10'000)
        long_text += "긴 텍스트 long text ";
    long_text.resize(10'000);
    long_text.back() = 'x';  // a trailing blank would not survive the trip
    for (const std::string& plain :
         {std::string("hello"), std::string("홍길동의 즐겨찾기"), std::string("emoji 😀 🎉"),
          std::string("line\nbreak"), long_text}) {
        EXPECT_EQ(DecryptText(EncryptText(plain)), plain);
    }
}

TEST_F(SessionCipher, EmptyStaysEmptyAndBlanksAroundAreLost) {
    // Empty text maps to empty text both ways, not to a ciphertext of nothing.
    EXPECT_EQ(EncryptText(""), "");
    EXPECT_EQ(DecryptText(""), "");
    EXPECT_EQ(DecryptText(EncryptText("  name  ")), "name");
}

TEST_F(SessionCipher, ForeignOrDamagedCipherTextIsAnError) {
    const std::string good = EncryptText("secret");
    std::string tampered = good;
    // Flipping one character to a different letter changes a decoded byte, so the tag check must
    // fail.
    tampered[5] = tampered[5] == 'A' ? 'B' : 'A';
    EXPECT_THROW(DecryptText(tampered), CipherError);
    EXPECT_THROW(DecryptText(good.substr(0, good.size() - 1)), CipherError);
    EXPECT_THROW(DecryptText("not base64!"), CipherError);
    // Three characters decode to too few bytes to hold a tag.
    EXPECT_THROW(DecryptText("abc"), CipherError);
    EXPECT_THROW(DecryptWithKey("other key", good), CipherError);
}

TEST(DeriveSessionKey, SixteenCharactersOrEmpty) {
    // An empty id yields an empty key rather than a 16-character one.
    EXPECT_EQ(DeriveSessionKey(""), "");
    EXPECT_EQ(DeriveSessionKey("a").size(), 16u);
    EXPECT_EQ(DeriveSessionKey("홍길동").size(), 16u);
    EXPECT_NE(DeriveSessionKey("alice"), DeriveSessionKey("bob"));
}

}  // namespace
}  // namespace fav
