// The protection password's key derivation, the sealed form of a site
// password and the keys a session holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vault/protection_key.h"
#include "vault/protection_keys.h"
#include "vault/site_seal.h"

namespace fav {
namespace {

std::shared_ptr<const GuardedKey> KeyOfByte(unsigned char value) {
    auto key = std::make_shared<GuardedKey>();
    key->Fill([value](std::span<unsigned char, GuardedKey::kBytes> bytes) {
        for (unsigned char& b : bytes)
            b = value;
    });
    return key;
}

std::string Hex(const std::array<unsigned char, kProtectionSaltBytes>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

TEST(ServiceHostForSalt, KeepsOnlyTheHostInLowerCase) {
    const struct {
        const char* address;
        const char* host;
    } cases[] = {
        {"http://127.0.0.1:8480/", "127.0.0.1"},
        {"https://Favorites.Example.ORG/", "favorites.example.org"},
        {"HTTPS://fav.example.org:8443/sub/path/?q=1#x", "fav.example.org"},
        {"http://user:secret@fav.example.org/", "fav.example.org"},
        {"http://[::1]:8480/", "[::1]"},
        {"fav.example.org/", "fav.example.org"},
        {"", ""},
        {"http:///", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceHostForSalt(c.address), c.host) << c.address;
}

TEST(ProtectionSalt, FollowsTheHostAndTheIdOnly) {
    const std::string base = Hex(ProtectionSalt("http://127.0.0.1:8480/", "hong"));
    // Pinned: every stored protected password depends on it.
    EXPECT_EQ(base, "2fe8fdf5a622e67aa44260db1059b46f");
    EXPECT_EQ(Hex(ProtectionSalt("https://127.0.0.1/", "hong")), base);
    EXPECT_NE(Hex(ProtectionSalt("http://127.0.0.2:8480/", "hong")), base);
    EXPECT_NE(Hex(ProtectionSalt("http://127.0.0.1:8480/", "hong2")), base);
    // The parts stay apart: host "a" with id "b" is not host "ab" alone.
    EXPECT_NE(Hex(ProtectionSalt("http://a/", "b")), Hex(ProtectionSalt("http://ab/", "")));
}

// One derivation: Argon2id with the stored parameters gives the key that
// opens a value sealed by an earlier build. Pins salt, parameters, cipher
// and form together.
TEST(DeriveProtectionKey, OpensAValueSealedByAnEarlierBuild) {
    const auto key = DeriveProtectionKey("보호 비밀번호", "http://127.0.0.1:8480/", "hong");
    constexpr const char* kEarlier =
        "~fp1~jKH2Xtq1QPPj-cKs3x0FqsJeQOjN4uwVn80AwijQ1E4Fp_lBNnKV7DnfHrRXQBnlqw-"
        "slyWuEYbDUn7KrqfCEA";
    const std::optional<std::string> opened = OpenSealedText(*key, kEarlier);
    ASSERT_TRUE(opened.has_value()) << SealText(*key, "사이트 비밀번호 1");
    EXPECT_EQ(*opened, "사이트 비밀번호 1");
    const auto other = DeriveProtectionKey("보호 비밀번호!", "http://127.0.0.1:8480/", "hong");
    EXPECT_FALSE(OpenSealedText(*other, kEarlier).has_value());
}

TEST(SealText, RoundTripsEveryKindOfPassword) {
    const auto key = KeyOfByte(7);
    const std::vector<std::string> passwords = {
        "",
        "a",
        "비밀번호",
        "pass word with blanks ",
        std::string(64, 'x'),
        "~fp1~looks sealed",
        std::string("nul\0inside", 10),
    };
    for (const std::string& plain : passwords) {
        const std::string sealed = SealText(*key, plain);
        EXPECT_TRUE(sealed.starts_with(kSealMarker)) << plain;
        EXPECT_TRUE(IsSealed(sealed)) << plain;
        EXPECT_EQ(sealed.find_first_of(" ,\n\r"), std::string::npos) << sealed;
        EXPECT_EQ(OpenSealedText(*key, sealed), plain);
    }
    // A fresh nonce each time: equal passwords do not show as equal.
    EXPECT_NE(SealText(*key, "same"), SealText(*key, "same"));
}

TEST(OpenSealedText, RefusesAnotherKeyAndEveryChange) {
    const auto key = KeyOfByte(7);
    const std::string sealed = SealText(*key, "비밀번호");
    EXPECT_FALSE(OpenSealedText(*KeyOfByte(8), sealed).has_value());

    std::string flipped = sealed;
    char& last = flipped.back();
    last = last == 'A' ? 'B' : 'A';
    std::string otherMarker = sealed;
    otherMarker[3] = '2';
    const std::vector<std::string> changed = {
        flipped,
        otherMarker,
        sealed.substr(0, sealed.size() - 1),
        sealed + "A",
        sealed.substr(kSealMarker.size()),
    };
    for (const std::string& text : changed)
        EXPECT_FALSE(OpenSealedText(*key, text).has_value()) << text;
}

TEST(IsSealed, TellsTheSealedFormFromPlainPasswords) {
    const std::string sealed = SealText(*KeyOfByte(1), "x");
    const struct {
        std::string text;
        bool sealed;
    } cases[] = {
        {"", false},
        {"hunter2", false},
        {std::string(kSealMarker), false},
        {std::string(kSealMarker) + "AAAA", false},               // shorter than nonce and tag
        {std::string(kSealMarker) + std::string(54, 'A'), true},  // 40 bytes: form only
        {std::string(kSealMarker) + std::string(53, 'A') + "+", false},  // not base64url
        {" " + sealed, false},
        {sealed, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSealed(c.text), c.sealed) << c.text;
}

TEST(ProtectionKeys, OpensWithAnyKnownKeyAndSealsWithTheNewest) {
    ProtectionKeys keys;
    EXPECT_TRUE(keys.Empty());
    EXPECT_EQ(keys.Sealing(), nullptr);
    const auto old = KeyOfByte(1);
    const auto renewed = KeyOfByte(2);
    const std::string underOld = SealText(*old, "옛 비밀번호");
    EXPECT_FALSE(keys.Open(underOld).has_value());

    keys.Add(old);
    keys.Add(renewed);
    EXPECT_EQ(keys.Sealing(), renewed);
    EXPECT_EQ(keys.Open(underOld), "옛 비밀번호");
    EXPECT_EQ(keys.Open(SealText(*keys.Sealing(), "새 비밀번호")), "새 비밀번호");

    // The same key typed again is not kept twice; it seals again.
    keys.Add(KeyOfByte(1));
    EXPECT_EQ(keys.Count(), 2u);
    EXPECT_TRUE(keys.Sealing()->SameAs(*old));

    keys.KeepOnly(renewed);
    EXPECT_EQ(keys.Count(), 1u);
    EXPECT_FALSE(keys.Open(underOld).has_value());
}

TEST(ProtectionKeys, ClearingLetsTheKeyGo) {
    ProtectionKeys keys;
    std::weak_ptr<const GuardedKey> held;
    {
        auto key = KeyOfByte(3);
        held = key;
        keys.Add(std::move(key));
    }
    EXPECT_FALSE(held.expired());
    keys.Clear();
    EXPECT_TRUE(held.expired());
}

}  // namespace
}  // namespace fav
