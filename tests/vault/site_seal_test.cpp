// The protection password's key derivation, the sealed form of a site
// password and the keys a session holds.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vault/protection_check.h"
#include "vault/protection_key.h"
#include "vault/protection_keys.h"
#include "vault/protection_strength.h"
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
// opens values sealed by earlier builds, in both forms, and the check the
// service keeps. Pins salt, parameters, cipher, forms and check together.
TEST(DeriveProtectionKey, OpensAValueSealedByAnEarlierBuild) {
    const auto key = DeriveProtectionKey("보호 비밀번호", "http://127.0.0.1:8480/", "hong");
    constexpr const char* kEarlier =
        "~fp1~jKH2Xtq1QPPj-cKs3x0FqsJeQOjN4uwVn80AwijQ1E4Fp_lBNnKV7DnfHrRXQBnlqw-"
        "slyWuEYbDUn7KrqfCEA";
    const std::optional<std::string> opened = OpenSealedText(*key, kEarlier);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, "사이트 비밀번호 1");
    const auto other = DeriveProtectionKey("보호 비밀번호!", "http://127.0.0.1:8480/", "hong");
    EXPECT_FALSE(OpenSealedText(*other, kEarlier).has_value());
    // The bound form of this build, and the account's check of the key.
    constexpr const char* kBound =
        "~fp2~PbGtixjKlTI3jApkhPXdlv4E8wbEbiUxXRpYpT4z_XMTRkYhNuDPCtD6gt9X6sjgIyjk6qv8PRtNnRqH_"
        "jg68FH-z48UiHyMlR-s5tfZqlY";
    const OpenedSeal bound = OpenSeal(*key, SealPlace{"hong", "mail.example.org"}, kBound);
    EXPECT_EQ(bound.status, SealOpening::Opened);
    EXPECT_EQ(bound.plain, "사이트 비밀번호 2");
    EXPECT_EQ(ProtectionCheckOf(*key), "p1._inTt1HTocyx2CZgBVt_XRCP2noGA90d");
}

const SealPlace kMail{"hong", "mail.example.org"};

TEST(SealPlaceOf, TakesTheHostAsTheBrowserReachesIt) {
    const struct {
        const char* address;
        const char* host;
    } cases[] = {
        {"HTTPS://Mail.Example.org:8443/x?y#z", "mail.example.org"},
        {"mail.example.org/login", "mail.example.org"},
        {"http://mail.example.org./", "mail.example.org"},
        {"http://user:pw@mail.example.org/", "mail.example.org"},
        {"http://[2001:db8::1]:80/", "[2001:db8::1]"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SealPlaceOf("hong", c.address).host, c.host) << c.address;
        EXPECT_EQ(SealPlaceOf("hong", c.address).userId, "hong");
    }
}

TEST(SealText, RoundTripsEveryKindOfPasswordInTheBoundForm) {
    const auto key = KeyOfByte(7);
    const std::vector<std::string> passwords = {
        "",
        "a",
        "비밀번호",
        "pass word with blanks ",
        std::string(31, 'x'),
        std::string(32, 'x'),
        std::string(200, 'y'),
        "~fp2~looks sealed",
        std::string("nul\0inside", 10),
    };
    for (const std::string& plain : passwords) {
        const std::string sealed = SealText(*key, kMail, plain);
        EXPECT_TRUE(sealed.starts_with(kBoundSealMarker)) << plain;
        EXPECT_EQ(SealFormOf(sealed), SealForm::Bound) << plain;
        EXPECT_EQ(sealed.find_first_of(" ,\n\r"), std::string::npos) << sealed;
        const OpenedSeal opened = OpenSeal(*key, kMail, sealed);
        EXPECT_EQ(opened.status, SealOpening::Opened) << plain;
        EXPECT_EQ(opened.plain, plain);
        EXPECT_FALSE(opened.unboundForm);
        EXPECT_TRUE(SealedUnder(*key, sealed));
        EXPECT_FALSE(SealedUnder(*KeyOfByte(8), sealed));
    }
    // A fresh nonce each time: equal passwords do not show as equal.
    EXPECT_NE(SealText(*key, kMail, "same"), SealText(*key, kMail, "same"));
}

// The sealed text's length tells the password's length only to 32 bytes.
TEST(SealText, HidesThePasswordsLength) {
    const auto key = KeyOfByte(7);
    const std::size_t shortest = SealText(*key, kMail, "a").size();
    for (std::size_t length = 1; length < 32; ++length)
        EXPECT_EQ(SealText(*key, kMail, std::string(length, 'p')).size(), shortest) << length;
    const std::size_t next = SealText(*key, kMail, std::string(32, 'p')).size();
    EXPECT_GT(next, shortest);
    EXPECT_EQ(SealText(*key, kMail, std::string(63, 'p')).size(), next);
}

// A value opens only where it was sealed: another host, another user, or a
// changed text is refused as moved (the key is right), another key as such.
TEST(OpenSeal, RefusesAValueMovedToAnotherPlaceOrChanged) {
    const auto key = KeyOfByte(7);
    const auto other = KeyOfByte(8);
    const std::string sealed = SealText(*key, kMail, "비밀번호");
    // A letter inside the tag: every bit of it counts, where the last
    // letter's spare bits would make the text no seal at all.
    std::string flipped = sealed;
    char& inTag = flipped[flipped.size() - 8];
    inTag = inTag == 'A' ? 'B' : 'A';
    std::string otherKeyId = sealed;
    otherKeyId[kBoundSealMarker.size()] = otherKeyId[kBoundSealMarker.size()] == 'A' ? 'B' : 'A';
    const struct {
        const char* what;
        SealPlace place;
        std::string text;
        const GuardedKey& key;
        SealOpening status;
    } cases[] = {
        {"its own place", kMail, sealed, *key, SealOpening::Opened},
        {"another host",
         {"hong", "mail.example.org.evil.test"},
         sealed,
         *key,
         SealOpening::OtherPlace},
        {"a host with one letter changed",
         {"hong", "mail.example.orh"},
         sealed,
         *key,
         SealOpening::OtherPlace},
        {"another user", {"hong2", "mail.example.org"}, sealed, *key, SealOpening::OtherPlace},
        {"user and host run together",
         {"hongmail.example.org", ""},
         sealed,
         *key,
         SealOpening::OtherPlace},
        {"a changed text", kMail, flipped, *key, SealOpening::OtherPlace},
        {"a changed key id", kMail, otherKeyId, *key, SealOpening::OtherKey},
        {"another key", kMail, sealed, *other, SealOpening::OtherKey},
        {"a plain password", kMail, "hunter2", *key, SealOpening::NotSealed},
        {"a cut text", kMail, sealed.substr(0, sealed.size() - 1), *key, SealOpening::NotSealed},
    };
    for (const auto& c : cases) {
        const OpenedSeal opened = OpenSeal(c.key, c.place, c.text);
        EXPECT_EQ(opened.status, c.status) << c.what;
        EXPECT_EQ(opened.plain, c.status == SealOpening::Opened ? "비밀번호" : "") << c.what;
    }
}

// A value of the first form, bound to nothing, opens wherever it is and is
// marked to be sealed again in the bound form.
TEST(OpenSeal, OpensTheFirstFormAnywhereAndAsksForItsResealing) {
    const auto key = DeriveProtectionKey("보호 비밀번호", "http://127.0.0.1:8480/", "hong");
    constexpr const char* kEarlier =
        "~fp1~jKH2Xtq1QPPj-cKs3x0FqsJeQOjN4uwVn80AwijQ1E4Fp_lBNnKV7DnfHrRXQBnlqw-"
        "slyWuEYbDUn7KrqfCEA";
    EXPECT_EQ(SealFormOf(kEarlier), SealForm::Unbound);
    for (const SealPlace& place : {kMail, SealPlace{"other", "evil.test"}}) {
        const OpenedSeal opened = OpenSeal(*key, place, kEarlier);
        EXPECT_EQ(opened.status, SealOpening::Opened);
        EXPECT_EQ(opened.plain, "사이트 비밀번호 1");
        EXPECT_TRUE(opened.unboundForm);
    }
    EXPECT_TRUE(SealedUnder(*key, kEarlier));
    EXPECT_EQ(OpenSeal(*KeyOfByte(1), kMail, kEarlier).status, SealOpening::OtherKey);
}

TEST(IsSealed, TellsTheSealedFormsFromPlainPasswords) {
    const std::string sealed = SealText(*KeyOfByte(1), kMail, "x");
    const struct {
        std::string text;
        SealForm form;
    } cases[] = {
        {"", SealForm::None},
        {"hunter2", SealForm::None},
        {std::string(kSealMarker), SealForm::None},
        {std::string(kSealMarker) + "AAAA", SealForm::None},  // shorter than nonce and tag
        {std::string(kSealMarker) + std::string(54, 'A'), SealForm::Unbound},  // 40 bytes
        {std::string(kSealMarker) + std::string(53, 'A') + "+", SealForm::None},
        {std::string(kBoundSealMarker) + std::string(54, 'A'), SealForm::None},  // too short
        // Key id, nonce, one block and the tag: 80 bytes; a block and one byte is no form.
        {std::string(kBoundSealMarker) + std::string(107, 'A'), SealForm::Bound},
        {std::string(kBoundSealMarker) + std::string(108, 'A'), SealForm::None},
        {" " + sealed, SealForm::None},
        {sealed, SealForm::Bound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SealFormOf(c.text), c.form) << c.text;
        EXPECT_EQ(IsSealed(c.text), c.form != SealForm::None) << c.text;
    }
}

TEST(ProtectionKeys, OpensWithAnyKnownKeyAndSealsWithTheNewest) {
    ProtectionKeys keys;
    EXPECT_TRUE(keys.Empty());
    EXPECT_EQ(keys.Sealing(), nullptr);
    const auto old = KeyOfByte(1);
    const auto renewed = KeyOfByte(2);
    const std::string underOld = SealText(*old, kMail, "옛 비밀번호");
    EXPECT_EQ(keys.Open(kMail, underOld).status, SealOpening::OtherKey);

    keys.Add(old);
    keys.Add(renewed);
    EXPECT_EQ(keys.Sealing(), renewed);
    EXPECT_EQ(keys.Open(kMail, underOld).plain, "옛 비밀번호");
    EXPECT_EQ(keys.Open({"hong", "evil.test"}, underOld).status, SealOpening::OtherPlace);
    EXPECT_EQ(keys.Open(kMail, SealText(*keys.Sealing(), kMail, "새 비밀번호")).plain,
              "새 비밀번호");
    EXPECT_TRUE(keys.Made(underOld));

    // The same key typed again is not kept twice; it seals again.
    keys.Add(KeyOfByte(1));
    EXPECT_EQ(keys.Count(), 2u);
    EXPECT_TRUE(keys.Sealing()->SameAs(*old));
    // An earlier key opens, and never takes the sealing over.
    keys.AddEarlier(KeyOfByte(5));
    EXPECT_EQ(keys.Count(), 3u);
    EXPECT_TRUE(keys.Sealing()->SameAs(*old));

    keys.KeepOnly(renewed);
    EXPECT_EQ(keys.Count(), 1u);
    EXPECT_EQ(keys.Open(kMail, underOld).status, SealOpening::OtherKey);
    EXPECT_FALSE(keys.Made(underOld));
}

// Where the service keeps the account's check, only the key it names seals:
// a key changed on another computer, or protection turned off there, stops
// this computer from sealing under the old one.
TEST(ProtectionKeys, SealsOnlyUnderTheKeyTheServicesCheckNames) {
    const auto old = KeyOfByte(1);
    const auto current = KeyOfByte(2);
    const struct {
        const char* what;
        std::optional<std::string> check;
        std::shared_ptr<const GuardedKey> sealing;
        bool protects;
    } cases[] = {
        {"a service that does not say", std::nullopt, old, false},
        {"the check of the old key", ProtectionCheckOf(*old), old, true},
        {"the check of a key not known", ProtectionCheckOf(*current), nullptr, true},
        {"protection off", std::string(), nullptr, false},
    };
    for (const auto& c : cases) {
        ProtectionKeys keys;
        keys.Add(old);
        keys.SetServiceCheck(c.check, 7);
        EXPECT_EQ(keys.Sealing(), c.sealing) << c.what;
        EXPECT_EQ(keys.ServiceProtects(), c.protects) << c.what;
    }
    ProtectionKeys keys;
    keys.Add(current);
    keys.AddEarlier(old);
    keys.SetServiceCheck(ProtectionCheckOf(*old), 7);
    EXPECT_EQ(keys.Sealing(), old);
    EXPECT_FALSE(keys.Current(*current));
    keys.Clear();
    EXPECT_FALSE(keys.ServiceCheck().has_value());
}

TEST(ProtectionCheckOf, IsAStableKeyedDigestTheServiceMayKeep) {
    const auto key = DeriveProtectionKey("보호 비밀번호", "http://127.0.0.1:8480/", "hong");
    const std::string check = ProtectionCheckOf(*key);
    // Pinned: every computer of the account must reach the same check.
    EXPECT_EQ(check, ProtectionCheckOf(*key));
    EXPECT_TRUE(IsProtectionCheckText(check)) << check;
    EXPECT_TRUE(check.starts_with("p1.")) << check;
    EXPECT_TRUE(MatchesProtectionCheck(*key, check));
    EXPECT_FALSE(MatchesProtectionCheck(*KeyOfByte(1), check));
    EXPECT_NE(ProtectionCheckOf(*KeyOfByte(1)), ProtectionCheckOf(*KeyOfByte(2)));
    // Not the key id that sealed values carry: the two labels keep them apart.
    const std::string sealed = SealText(*key, kMail, "x");
    EXPECT_EQ(sealed.find(check.substr(3, 10)), std::string::npos);
    const struct {
        std::string text;
        bool valid;
    } texts[] = {{"", true},
                 {"p1.AZaz09-_", true},
                 {std::string(128, 'a'), true},
                 {std::string(129, 'a'), false},
                 {"a b", false},
                 {"a,b", false},
                 {"a/b", false},
                 {"한", false}};
    for (const auto& t : texts)
        EXPECT_EQ(IsProtectionCheckText(t.text), t.valid) << t.text;
}

TEST(JudgeProtectionPassword, RefusesShortOnesAndHintsAtWeakOnes) {
    const struct {
        const char* password;
        ProtectionStrength strength;
    } cases[] = {
        {"", ProtectionStrength::TooShort},
        {"a", ProtectionStrength::TooShort},
        {"abcdefg", ProtectionStrength::TooShort},
        {"보호비밀번호1", ProtectionStrength::TooShort},  // 7 characters, 19 bytes
        {"aaaaaaaaaaaaaaaaaaaa", ProtectionStrength::Weak},
        {"12345678", ProtectionStrength::Weak},
        {"87654321", ProtectionStrength::Weak},
        {"abcdefgh", ProtectionStrength::Weak},
        {"password", ProtectionStrength::Weak},
        {"password12", ProtectionStrength::Fair},
        {"보호 비밀번호 1", ProtectionStrength::Fair},
        {"Correct9Horse!", ProtectionStrength::Strong},
        {"correct horse battery", ProtectionStrength::Strong},
        {"우리 집 강아지 이름은 바둑이입니다", ProtectionStrength::Strong},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JudgeProtectionPassword(c.password), c.strength) << c.password;
        EXPECT_FALSE(ProtectionStrengthHint(c.strength).empty());
    }
    EXPECT_NE(ProtectionStrengthHint(ProtectionStrength::TooShort).find("8자"),
              std::string_view::npos);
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
