/*
 * Gets protection-password keys for the session, checks them, keeps them, and opens sealed site
 * passwords with them. DeriveKeyFor turns a typed password into a key on a job.
 * AskProtectionPassword and AskCurrentProtectionProof ask for a password, derive its key and test
 * it against a sealed sample, the service's check or the key already sealing. They then store it
 * in the shared SessionProtectionKeys, either as a sealing key or as an earlier one.
 * OpenSitePassword tries the known keys and asks only when another key sealed the value;
 * WithOpenedPassword wraps it for callers and wipes the plain copy after use.
 */
#include "app/site_protection.h"

#include <QPointer>
#include <new>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/password_dialog.h"
#include "app/prompts.h"
#include "model/site_list.h"
#include "service/session_state.h"
#include "service/wipe_text.h"
#include "vault/protection_check.h"
#include "vault/protection_key.h"
#include "vault/protection_keys.h"

namespace fav {

// The place pairs the session's current user id with the site URL; OpenSitePassword reports
// OtherPlace when a sealed value does not match it.
SealPlace SessionSealPlace(const std::string& siteUrl) {
    return SealPlaceOf(Session().CurrentUserId, siteUrl);
}

Task<std::shared_ptr<const GuardedKey>> DeriveKeyFor(QWidget* window, AppContext& context,
                                                     QString password) {
    auto bytes = std::make_shared<SecretText>(TakeSecret(password));
    auto deriving = StartJob(window, [bytes, service = context.service.BaseUrl(),
                                      user = Session().CurrentUserId](const JobControl&) {
        std::shared_ptr<const GuardedKey> key;
        try {
            key = DeriveProtectionKey(bytes->View(), service, user);
        } catch (const std::exception& e) {
            // Told below as a key that could not be made.
            qWarning("favorite: the protection key could not be derived: %s", e.what());
        }
        bytes->Clear();
        return key;
    });
    // Drops this frame's reference so the job holds the last one; the job clears the buffer
    // whether derivation succeeded or threw.
    bytes.reset();
    std::shared_ptr<const GuardedKey> key = co_await deriving;
    // A null key means derivation threw. The user is told only when a prompts object is set, and
    // null is returned either way.
    if (!key && context.prompts != nullptr)
        context.prompts->ShowMessage(
            window, Ko("보호 키를 만들 메모리가 부족합니다. 다른 프로그램을 닫고 다시 해 주세요."),
            MessageIcon::Error);
    co_return key;
}

Task<bool> AskProtectionPassword(QWidget* window, AppContext& context, std::string sample,
                                 QString prompt, AskedKey asked) {
    const QPointer<QWidget> alive(window);
    auto typing = context.prompts->AskPassword(window, prompt, false);
    std::optional<QString> password = co_await typing;
    // A logout while the box was open closed it, and may have taken the window.
    if (!password || password->isEmpty() || !alive)
        co_return false;
    Task<std::shared_ptr<const GuardedKey>> deriving = DeriveKeyFor(window, context, *password);
    WipeQString(*password);
    std::shared_ptr<const GuardedKey> key = co_await deriving;
    if (!key)
        co_return false;
    ProtectionKeys& keys = SessionProtectionKeys();
    // A sample tells which password made it; without one, the service's
    // check tells the current one.
    const bool right = !sample.empty() ? SealedUnder(*key, sample)
                                       : keys.ServiceProtects() &&
                                             MatchesProtectionCheck(*key, *keys.ServiceCheck());
    if (!right) {
        context.prompts->ShowMessage(window, Ko(kWrongProtectionPassword),
                                     MessageIcon::Exclamation);
        co_return false;
    }
    // An earlier password seals only when it is the current one after all:
    // the service's check names it, or, where the service keeps none, no
    // other key is known.
    const bool seals =
        asked == AskedKey::Current || (keys.ServiceCheck() ? keys.Current(*key) : keys.Empty());
    if (seals)
        keys.Add(std::move(key));
    else
        keys.AddEarlier(std::move(key));
    co_return true;
}

Task<ProtectionProof> AskCurrentProtectionProof(QWidget* window, AppContext& context,
                                                QString prompt, std::string sample) {
    const QPointer<QWidget> alive(window);
    auto typing = context.prompts->AskPassword(window, prompt, false);
    std::optional<QString> password = co_await typing;
    if (!password || password->isEmpty() || !alive)
        co_return ProtectionProof::Cancelled;
    Task<std::shared_ptr<const GuardedKey>> deriving = DeriveKeyFor(window, context, *password);
    WipeQString(*password);
    std::shared_ptr<const GuardedKey> key = co_await deriving;
    if (!key)
        co_return ProtectionProof::Cancelled;  // told: no memory for the key
    ProtectionKeys& keys = SessionProtectionKeys();
    // Checks run in order: the service's check when it protects, else the key already sealing,
    // else the sample. When none of these exists, right stays false and the answer counts as
    // Wrong.
    bool right = false;
    if (keys.ServiceProtects())
        right = MatchesProtectionCheck(*key, *keys.ServiceCheck());
    else if (const std::shared_ptr<const GuardedKey> sealing = keys.Sealing())
        right = sealing->SameAs(*key);
    else if (!sample.empty())
        right = SealedUnder(*key, sample);
    // The sample is this coroutine's own parameter and is wiped whether or not the answer was
    // right.
    WipeText(sample);
    if (!right)
        co_return ProtectionProof::Wrong;
    // A right answer is always kept as a sealing key, never as an earlier one.
    keys.Add(std::move(key));
    co_return ProtectionProof::Right;
}

Task<bool> ProveCurrentProtection(QWidget* window, AppContext& context, QString prompt,
                                  std::string sample) {
    constexpr int kTries = 3;
    const QPointer<QWidget> alive(window);
    // The prompt is replaced after each wrong answer to show the next try; after the first wrong
    // one it reads 2/3. After the third, the user is told and false is returned. The sample goes
    // in as a copy each round, so the wipe inside one attempt leaves it intact for the next.
    for (int attempt = 1;; ++attempt) {
        Task<ProtectionProof> asking = AskCurrentProtectionProof(window, context, prompt, sample);
        const ProtectionProof proof = co_await asking;
        if (proof == ProtectionProof::Right)
            co_return true;
        // When the window went away during the question, nothing more is shown on it.
        if (proof == ProtectionProof::Cancelled || !alive)
            co_return false;
        if (attempt == kTries) {
            auto told = context.prompts->Tell(
                window,
                Ko("보호 비밀번호가 %1번 맞지 않았습니다. 아무것도 바꾸거나 보여 주지 "
                   "않았습니다.")
                    .arg(kTries),
                MessageIcon::Exclamation);
            co_await told;
            co_return false;
        }
        prompt = Ko("보호 비밀번호가 맞지 않습니다. 다시 입력해 주세요. (%1/%2)")
                     .arg(attempt + 1)
                     .arg(kTries);
    }
}

Task<std::optional<OpenedPassword>> OpenSitePassword(QWidget* window, AppContext& context,
                                                     std::string stored, std::string siteUrl) {
    // An unsealed value comes back as it is and is not marked for resealing.
    if (!IsSealed(stored))
        co_return OpenedPassword{std::move(stored), false};
    const SealPlace place = SessionSealPlace(siteUrl);
    OpenedSeal opened = SessionProtectionKeys().Open(place, stored);
    // Only OtherKey leads to a question. With no key known yet, the answer is taken as the current
    // key; otherwise it is taken as an earlier one. After a right answer, Open is tried again, now
    // with the new key.
    if (opened.status == SealOpening::OtherKey) {
        const bool first = SessionProtectionKeys().Empty();
        Task<bool> asking = AskProtectionPassword(
            window, context, stored,
            first ? Ko("이 사이트의 비밀번호는 보호되어 있습니다. 보호 비밀번호를 입력해 주세요.")
                  : Ko("이 사이트의 비밀번호는 다른 보호 비밀번호로 보호되어 있습니다. 그 보호 "
                       "비밀번호를 입력해 주세요."),
            first ? AskedKey::Current : AskedKey::Earlier);
        const bool known = co_await asking;
        if (!known)
            co_return std::nullopt;
        opened = SessionProtectionKeys().Open(place, stored);
    }
    // Once opening is settled, only opened.plain still holds the password.
    WipeText(stored);
    if (opened.status == SealOpening::OtherPlace && context.prompts != nullptr)
        context.prompts->ShowMessage(
            window, Ko(kMovedProtectedPassword).arg(QString::fromStdString(place.host)),
            MessageIcon::Exclamation);
    // Any other status yields none, including OtherPlace (already told) and an OtherKey that a
    // right earlier key still could not open.
    if (opened.status != SealOpening::Opened)
        co_return std::nullopt;
    co_return OpenedPassword{std::move(opened.plain), opened.unboundForm};
}

Task<void> WithOpenedPassword(QWidget* window, AppContext& context, siteinfo site,
                              std::function<void(const siteinfo&)> then,
                              std::function<void(const siteinfo&)> reseal) {
    Task<std::optional<OpenedPassword>> opening =
        OpenSitePassword(window, context, std::move(site.loginpwd), site.url);
    std::optional<OpenedPassword> opened = co_await opening;
    if (!opened)
        co_return;
    site.loginpwd = std::move(opened->plain);
    // The reseal callback is optional; when given, it gets the site with the opened password
    // before then runs.
    if (opened->unboundForm && reseal)
        reseal(site);
    then(site);
    // The opened copy is wiped only after then returns, so then must not keep a reference to it.
    WipeText(site.loginpwd);
}

// A service check settles the answer through ServiceProtects. Otherwise any known key means yes.
// Otherwise the first non-null site in the shown list with a sealed password means yes. The sample
// is written only on that last path.
bool ProtectionInUse(std::string* sample) {
    const ProtectionKeys& keys = SessionProtectionKeys();
    if (keys.ServiceCheck())
        return keys.ServiceProtects();
    if (!keys.Empty())
        return true;
    const std::shared_ptr<SiteInfos>& sites = SiteList();
    if (!sites)
        return false;
    for (const auto& site : *sites) {
        if (site && IsSealed(site->loginpwd)) {
            if (sample != nullptr)
                *sample = site->loginpwd;
            return true;
        }
    }
    return false;
}

}  // namespace fav
