// The re-sealing of stored site passwords under a protection password,
// against the real service on loopback: cancelled at several points and
// finished by a later run, every password readable at every step, and the
// database holding no protected password that the id alone opens.
#include <gtest/gtest.h>
#include <sodium.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/protection_reseal.h"
#include "server_test_support.h"
#include "service/cipher.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"
#include "vault/protection_keys.h"
#include "vault/site_seal.h"

namespace fav::server::testing {
namespace {

std::shared_ptr<const GuardedKey> KeyOfByte(unsigned char value) {
    auto key = std::make_shared<GuardedKey>();
    key->Fill([value](std::span<unsigned char, GuardedKey::kBytes> bytes) {
        for (unsigned char& b : bytes)
            b = value;
    });
    return key;
}

// A value of the first form, as builds before the bound form sealed it.
std::string SealFirstForm(const GuardedKey& key, std::string_view plain) {
    constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    std::vector<unsigned char> raw(kNonce + plain.size() +
                                   crypto_aead_xchacha20poly1305_ietf_ABYTES);
    randombytes_buf(raw.data(), kNonce);
    unsigned long long written = 0;
    key.Use([&](std::span<const unsigned char, GuardedKey::kBytes> k) {
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            raw.data() + kNonce, &written, reinterpret_cast<const unsigned char*>(plain.data()),
            plain.size(), reinterpret_cast<const unsigned char*>(kSealMarker.data()),
            kSealMarker.size(), nullptr, raw.data(), k.data());
    });
    constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string encoded(sodium_base64_ENCODED_LEN(raw.size(), kVariant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), raw.data(), raw.size(), kVariant);
    encoded.resize(encoded.find('\0'));
    return std::string(kSealMarker) + encoded;
}

struct RunCounts {
    std::size_t sent = 0;  // stored by the service
    std::size_t edits = 0;
    std::size_t alreadyDone = 0;
    std::size_t problems = 0;
};

class SiteProtection : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        RegisterAndLogin("hong");
        // Three categories; sites with and without a login, some in folders.
        for (const char* name : {"업무", "은행", "쇼핑"}) {
            const std::int32_t cat = NewCategory(name);
            ASSERT_GT(cat, 0);
            const std::int32_t folder = NewFolder(cat, 0, "폴더");
            for (int i = 0; i < 14; ++i) {
                const std::string site = std::string(name) + " " + std::to_string(i);
                const std::string password = i % 5 == 4 ? "" : "비밀번호 " + site;
                const std::int32_t idx = AddSite(
                    Service(), cat, i % 2 == 0 ? 0 : folder,
                    {EncryptText(site), EncryptText("https://example.kr/" + std::to_string(i)),
                     EncryptText("키워드"), EncryptText("hong"), EncryptText(password)});
                ASSERT_GT(idx, 0);
                if (!password.empty())
                    passwords_[idx] = password;
            }
        }
    }

    // Reads the account, plans towards `sealWith` (null: plain) and sends
    // until `stopAfter` edits have finished (0: all).
    RunCounts Reseal(const ProtectionKeys& openWith,
                     const std::shared_ptr<const GuardedKey>& sealWith, std::size_t stopAfter) {
        const AccountSites account = ReadAccountSites(Service(), Session().SessionCipherKey);
        EXPECT_TRUE(account.categoriesRead);
        EXPECT_TRUE(account.unreadCategories.empty());
        const ResealPlan plan =
            PlanReseal(account, Session().SessionCipherKey, "hong", openWith, sealWith);
        CancelToken cancel;
        ResealOptions options;
        options.window = 4;
        options.cancel = &cancel;
        options.progress = [&](const BulkProgress& progress) {
            if (stopAfter > 0 && progress.finished >= stopAfter)
                cancel.Cancel();
        };
        RunCounts counts{0, plan.edits.size(), plan.alreadyDone, plan.problems.size()};
        for (const ItemOutcome outcome : RunReseal(Service(), account, plan, options))
            counts.sent += outcome == ItemOutcome::Stored ? 1 : 0;
        return counts;
    }

    // Every stored password as the client reads it: opened where sealed.
    // Counts how many are sealed; fails on one that no key opens or that
    // differs from what was stored first.
    std::size_t ExpectAllReadable(const ProtectionKeys& keys) {
        std::size_t sealed = 0;
        std::size_t seen = 0;
        for (const std::vector<std::string>& row :
             QueryRows("SELECT idx, login_pwd, url FROM items WHERE login_pwd <> ''")) {
            const std::int32_t idx = std::stoi(row[0]);
            const std::string stored = DecryptText(row[1]);
            std::string plain = stored;
            if (IsSealed(stored)) {
                ++sealed;
                const OpenedSeal opened =
                    keys.Open(SealPlaceOf("hong", DecryptText(row[2])), stored);
                EXPECT_EQ(opened.status, SealOpening::Opened) << "site " << idx << " does not open";
                EXPECT_EQ(SealFormOf(stored), SealForm::Bound) << "site " << idx;
                plain = opened.plain;
            }
            EXPECT_EQ(plain, passwords_[idx]) << "site " << idx;
            ++seen;
        }
        EXPECT_EQ(seen, passwords_.size());
        return sealed;
    }

    std::map<std::int32_t, std::string> passwords_;
};

TEST_F(SiteProtection, CancelledRunsLeaveEveryPasswordReadableAndALaterRunFinishes) {
    const std::size_t total = passwords_.size();
    ASSERT_EQ(total, 36u);
    const auto first = KeyOfByte(1);
    ProtectionKeys keys;
    keys.Add(first);

    // Turning protection on, cancelled after 5, then after 12 more.
    RunCounts run = Reseal(keys, first, 5);
    EXPECT_EQ(run.edits, total);
    EXPECT_GE(run.sent, 5u);
    EXPECT_LT(run.sent, total);
    std::size_t sealed = ExpectAllReadable(keys);
    EXPECT_EQ(sealed, run.sent);

    run = Reseal(keys, first, 12);
    EXPECT_EQ(run.alreadyDone, sealed);
    EXPECT_EQ(run.edits, total - sealed);
    sealed = ExpectAllReadable(keys);
    EXPECT_LT(sealed, total);

    run = Reseal(keys, first, 0);
    EXPECT_EQ(run.sent, run.edits);
    EXPECT_EQ(ExpectAllReadable(keys), total);
    run = Reseal(keys, first, 0);
    EXPECT_EQ(run.edits, 0u);
    EXPECT_EQ(run.alreadyDone, total);

    // A change of the protection password, cancelled half-way: old and new
    // forms side by side, both read with both keys; a second run finishes.
    const auto second = KeyOfByte(2);
    keys.Add(second);
    run = Reseal(keys, second, 10);
    EXPECT_LT(run.sent, total);
    EXPECT_EQ(ExpectAllReadable(keys), total);
    run = Reseal(keys, second, 0);
    EXPECT_EQ(run.sent, run.edits);
    ProtectionKeys onlySecond;
    onlySecond.Add(second);
    EXPECT_EQ(ExpectAllReadable(onlySecond), total);

    // The service's own database, read with the key anyone derives from the
    // id: every stored password is sealed, and none shows in plain.
    const std::string idKey = DeriveSessionKey("hong");
    for (const std::vector<std::string>& row :
         QueryRows("SELECT login_pwd, name, url, keyword, login_id FROM items")) {
        const std::string pwd = row[0].empty() ? "" : DecryptWithKey(idKey, row[0]);
        EXPECT_TRUE(pwd.empty() || IsSealed(pwd)) << pwd;
        for (const std::string& text : row) {
            const std::string opened = text.empty() ? "" : DecryptWithKey(idKey, text);
            for (const auto& [idx, password] : passwords_)
                EXPECT_EQ(opened.find(password), std::string::npos) << "site " << idx;
        }
    }

    // Turning protection off brings back the plain passwords.
    run = Reseal(onlySecond, nullptr, 0);
    EXPECT_EQ(run.sent, total);
    EXPECT_EQ(ExpectAllReadable(ProtectionKeys{}), 0u);
}

TEST_F(SiteProtection, AWrongProtectionPasswordChangesNothing) {
    const auto right = KeyOfByte(1);
    ProtectionKeys keys;
    keys.Add(right);
    ASSERT_EQ(Reseal(keys, right, 0).sent, passwords_.size());
    const auto before = QueryRows("SELECT idx, login_pwd FROM items ORDER BY idx");

    ProtectionKeys wrong;
    wrong.Add(KeyOfByte(9));
    // Removing the protection, or changing it, with a key that opens nothing.
    const auto another = KeyOfByte(3);
    for (const auto& target : {std::shared_ptr<const GuardedKey>(), another}) {
        const AccountSites account = ReadAccountSites(Service(), Session().SessionCipherKey);
        const ResealPlan plan =
            PlanReseal(account, Session().SessionCipherKey, "hong", wrong, target);
        EXPECT_TRUE(plan.edits.empty());
        EXPECT_EQ(plan.problems.size(), passwords_.size());
        for (const auto& [site, problem] : plan.problems)
            EXPECT_EQ(problem, ResealProblem::Unopened);
    }
    EXPECT_EQ(QueryRows("SELECT idx, login_pwd FROM items ORDER BY idx"), before);
}

// A value of the first form opens anywhere, so a run brings it to the bound
// form of its own site; a sealed value copied into a site of another host is
// never opened there, stays as it is, and is named as moved.
TEST_F(SiteProtection, RunsBindFirstFormValuesAndLeaveMovedOnesAlone) {
    const auto key = KeyOfByte(1);
    ProtectionKeys keys;
    keys.Add(key);
    ASSERT_EQ(Reseal(keys, key, 0).sent, passwords_.size());
    const std::string someSealed =
        DecryptText(QueryRows("SELECT login_pwd FROM items WHERE login_pwd <> ''").front()[0]);
    ASSERT_EQ(SealFormOf(someSealed), SealForm::Bound);

    const std::int32_t cat = NewCategory("기타");
    const auto add = [&](const std::string& url, const std::string& stored) {
        return AddSite(Service(), cat, 0,
                       {EncryptText("옮겨진"), EncryptText(url), EncryptText(""),
                        EncryptText("hong"), EncryptText(stored)});
    };
    const std::int32_t old = add("https://old.example/", SealFirstForm(*key, "옛 비밀번호"));
    const std::int32_t moved = add("https://evil.example/", someSealed);
    ASSERT_GT(old, 0);
    ASSERT_GT(moved, 0);
    const auto storedOf = [&](std::int32_t idx) {
        const std::string sql = "SELECT login_pwd FROM items WHERE idx = " + std::to_string(idx);
        return DecryptText(QueryRows(sql.c_str()).front()[0]);
    };

    const AccountSites account = ReadAccountSites(Service(), Session().SessionCipherKey);
    const ResealPlan plan = PlanReseal(account, Session().SessionCipherKey, "hong", keys, key);
    ASSERT_EQ(plan.edits.size(), 1u);
    EXPECT_EQ(account.sites[plan.edits[0].site].idx, old);
    ASSERT_EQ(plan.problems.size(), 1u);
    EXPECT_EQ(account.sites[plan.problems[0].first].idx, moved);
    EXPECT_EQ(plan.problems[0].second, ResealProblem::Moved);
    EXPECT_EQ(plan.alreadyDone, passwords_.size());
    for (const ItemOutcome outcome : RunReseal(Service(), account, plan, {}))
        EXPECT_EQ(outcome, ItemOutcome::Stored);

    const std::string bound = storedOf(old);
    EXPECT_EQ(SealFormOf(bound), SealForm::Bound);
    EXPECT_EQ(keys.Open(SealPlaceOf("hong", "https://old.example/"), bound).plain, "옛 비밀번호");
    EXPECT_EQ(keys.Open(SealPlaceOf("hong", "https://evil.example/"), bound).status,
              SealOpening::OtherPlace);
    EXPECT_EQ(storedOf(moved), someSealed);
}

}  // namespace
}  // namespace fav::server::testing
