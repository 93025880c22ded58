// The re-sealing of stored site passwords under a protection password,
// against the real service on loopback: cancelled at several points and
// finished by a later run, every password readable at every step, and the
// database holding no protected password that the id alone opens.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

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
    RunCounts Reseal(const ProtectionKeys& openWith, const GuardedKey* sealWith,
                     std::size_t stopAfter) {
        const AccountSites account = ReadAccountSites(Service(), Session().SessionCipherKey);
        EXPECT_TRUE(account.categoriesRead);
        EXPECT_TRUE(account.unreadCategories.empty());
        const ResealPlan plan = PlanReseal(account, Session().SessionCipherKey, openWith, sealWith);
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
             QueryRows("SELECT idx, login_pwd FROM items WHERE login_pwd <> ''")) {
            const std::int32_t idx = std::stoi(row[0]);
            const std::string stored = DecryptText(row[1]);
            std::string plain = stored;
            if (IsSealed(stored)) {
                ++sealed;
                const std::optional<std::string> opened = keys.Open(stored);
                EXPECT_TRUE(opened.has_value()) << "site " << idx << " does not open";
                plain = opened.value_or("");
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
    RunCounts run = Reseal(keys, first.get(), 5);
    EXPECT_EQ(run.edits, total);
    EXPECT_GE(run.sent, 5u);
    EXPECT_LT(run.sent, total);
    std::size_t sealed = ExpectAllReadable(keys);
    EXPECT_EQ(sealed, run.sent);

    run = Reseal(keys, first.get(), 12);
    EXPECT_EQ(run.alreadyDone, sealed);
    EXPECT_EQ(run.edits, total - sealed);
    sealed = ExpectAllReadable(keys);
    EXPECT_LT(sealed, total);

    run = Reseal(keys, first.get(), 0);
    EXPECT_EQ(run.sent, run.edits);
    EXPECT_EQ(ExpectAllReadable(keys), total);
    run = Reseal(keys, first.get(), 0);
    EXPECT_EQ(run.edits, 0u);
    EXPECT_EQ(run.alreadyDone, total);

    // A change of the protection password, cancelled half-way: old and new
    // forms side by side, both read with both keys; a second run finishes.
    const auto second = KeyOfByte(2);
    keys.Add(second);
    run = Reseal(keys, second.get(), 10);
    EXPECT_LT(run.sent, total);
    EXPECT_EQ(ExpectAllReadable(keys), total);
    run = Reseal(keys, second.get(), 0);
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
    ASSERT_EQ(Reseal(keys, right.get(), 0).sent, passwords_.size());
    const auto before = QueryRows("SELECT idx, login_pwd FROM items ORDER BY idx");

    ProtectionKeys wrong;
    wrong.Add(KeyOfByte(9));
    // Removing the protection, or changing it, with a key that opens nothing.
    const auto another = KeyOfByte(3);
    for (const GuardedKey* target : {static_cast<const GuardedKey*>(nullptr), another.get()}) {
        const AccountSites account = ReadAccountSites(Service(), Session().SessionCipherKey);
        const ResealPlan plan = PlanReseal(account, Session().SessionCipherKey, wrong, target);
        EXPECT_TRUE(plan.edits.empty());
        EXPECT_EQ(plan.problems.size(), passwords_.size());
        for (const auto& [site, problem] : plan.problems)
            EXPECT_EQ(problem, ResealProblem::Unopened);
    }
    EXPECT_EQ(QueryRows("SELECT idx, login_pwd FROM items ORDER BY idx"), before);
}

}  // namespace
}  // namespace fav::server::testing
