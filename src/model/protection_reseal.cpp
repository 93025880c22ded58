/*
 * Reads every site that has a stored login password from the service, works out what each password
 * must become under a new protection key, and sends those edits back. ReadAccountSites asks for
 * the category list, then each category's list, and keeps each site's cipher texts exactly as
 * stored, plus deciphered names for showing. PlanReseal works offline on that read: it deciphers
 * each password under the protocol key, opens sealed ones with the given keys, and seals under the
 * new key or leaves the password plain. RunReseal sends the edits; they index into the same
 * AccountSites, so a plan must be run with the account it was made from. Each secret in between is
 * wiped once used.
 */
#include "model/protection_reseal.h"

#include <exception>
#include <optional>

#include "model/category_list.h"
#include "model/favorite_list_format.h"
#include "model/node_keys.h"
#include "model/text_split.h"
#include "service/cipher.h"
#include "service/operations.h"
#include "service/request_wrappers.h"
#include "service/safe_to_long.h"
#include "service/wipe_text.h"
#include "vault/site_seal.h"

namespace fav {
namespace {

// A site line needs eight comma fields: tag, index, folder, name, URL, keyword, login id and login
// password. Any further fields are ignored.
constexpr std::size_t kSiteFields = 8;

// A call that throws gives an empty answer. SitesOf rejects that as unframed, so the category
// counts as unread, the same as with no connection.
std::string CallOrEmpty(const ServiceClient& service, Op op,
                        const std::vector<std::string>& values) {
    try {
        return service.Call(op, values);
    } catch (const std::exception&) {
        // An id that cannot be encoded: no request left, as with no connection.
        return {};
    }
}

// A name or URL that does not decipher only leaves the display field empty. The site is still read
// and still re-sealed.
std::string DecipherOrEmpty(TextDecipher& decipher, std::string_view text) {
    try {
        return decipher.Decrypt(text);
    } catch (const CipherError&) {
        return {};  // only for naming the site; the stored text is sent back as it is
    }
}

// The sites with a password of one framed favorite_list answer; none when
// the answer is not framed.
std::optional<std::vector<StoredSite>> SitesOf(std::string_view answer, std::int32_t category,
                                               const std::string& categoryName,
                                               TextDecipher& decipher) {
    // Trailing empty lines are dropped, so an answer ending in a newline, such as
    // "start\n…\nend\n", still ends in the end marker.
    std::vector<std::string_view> lines = SplitAt(answer, '\n');
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    // A cut-off answer lacks the end marker. Then the whole category is reported unread, rather
    // than partly read and taken for finished.
    if (lines.size() < 2 || lines.front() != kListStart || lines.back() != kListEnd)
        return std::nullopt;
    std::vector<StoredSite> sites;
    std::vector<std::string_view> fields;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        SplitInto(lines[i], ',', fields);
        // Lines with another tag or too few fields are skipped, and so are sites with an empty
        // password field. Only sites with a password take part.
        if (fields.size() < kSiteFields || fields[0] != kSiteLineTag || fields[7].empty())
            continue;
        StoredSite site;
        site.category = category;
        site.idx = SafeToLong(fields[1]);
        site.folder = SafeToLong(fields[2]);
        // An index below 1 cannot name a site in an edit, so such a line is skipped.
        if (site.idx < 1)
            continue;
        site.name = fields[3];
        site.url = fields[4];
        site.keyword = fields[5];
        site.loginId = fields[6];
        site.loginPwd = fields[7];
        site.categoryName = categoryName;
        site.siteName = DecipherOrEmpty(decipher, site.name);
        site.siteUrl = DecipherOrEmpty(decipher, site.url);
        sites.push_back(std::move(site));
    }
    return sites;
}

}  // namespace

// Cancel is checked before each category. A category skipped for it is still named in
// unreadCategories, so the caller can tell the read is incomplete. categoriesRead is true only
// when the category list parsed as Complete.
AccountSites ReadAccountSites(const ServiceClient& service, const std::string& cipherKey,
                              const CancelToken* cancel) {
    AccountSites account;
    const CategoryList categories =
        ParseCategoryList(CallOrEmpty(service, Op::GetCategoryList, {}), 0);
    account.categoriesRead = categories.status == CategoryListStatus::Complete;
    TextDecipher decipher(cipherKey);
    for (const CategoryTab& tab : categories.tabs) {
        if (cancel != nullptr && cancel->Cancelled()) {
            account.unreadCategories.push_back(tab.caption);
            continue;
        }
        const std::int32_t category = SelectedCategoryIdx(tab.key);
        std::string answer = CallOrEmpty(service, Op::FavoriteList, {std::to_string(category)});
        std::optional<std::vector<StoredSite>> sites =
            SitesOf(answer, category, tab.caption, decipher);
        // The list holds the stored passwords in their cipher texts.
        WipeText(answer);
        if (!sites) {
            account.unreadCategories.push_back(tab.caption);
            continue;
        }
        for (StoredSite& site : *sites)
            account.sites.push_back(std::move(site));
    }
    return account;
}

// Keys that open include sealWith, so a password already sealed under the new key still opens, as
// it does when the plan is made again after a cancel. Problems and edits carry indexes into
// account.sites.
ResealPlan PlanReseal(const AccountSites& account, const std::string& cipherKey,
                      const std::string& userId, const ProtectionKeys& openWith,
                      const std::shared_ptr<const GuardedKey>& sealWith) {
    ResealPlan plan;
    TextDecipher decipher(cipherKey);
    ProtectionKeys keys = openWith;
    keys.Add(sealWith);
    for (std::size_t i = 0; i < account.sites.size(); ++i) {
        const StoredSite& site = account.sites[i];
        std::string stored;
        try {
            decipher.DecryptInto(site.loginPwd, stored);
        } catch (const CipherError&) {
            // The protocol layer itself fails here: no edit is planned, and the site's value is
            // left as it is.
            plan.problems.emplace_back(i, ResealProblem::Undeciphered);
            continue;
        }
        // An empty password needs nothing. It counts neither as done nor as a problem.
        if (stored.empty())
            continue;
        const SealPlace place = SealPlaceOf(userId, site.siteUrl);
        std::string plain;
        if (IsSealed(stored)) {
            OpenedSeal opened = keys.Open(place, stored);
            // OtherPlace means the password is sealed for another host or user; it is reported as
            // Moved and never re-sealed here. Any other failure to open is reported as Unopened.
            if (opened.status != SealOpening::Opened) {
                plan.problems.emplace_back(i, opened.status == SealOpening::OtherPlace
                                                  ? ResealProblem::Moved
                                                  : ResealProblem::Unopened);
                WipeText(stored);
                continue;
            }
            // Only a bound-form seal under the new key is already done. A first-form (unbound)
            // seal is re-sealed even under the same key, to bring it to the bound form.
            if (sealWith && !opened.unboundForm && SealedUnder(*sealWith, stored)) {
                ++plan.alreadyDone;
                WipeText(opened.plain);
                WipeText(stored);
                continue;
            }
            plain = std::move(opened.plain);
        } else if (!sealWith) {
            ++plan.alreadyDone;
            WipeText(stored);
            continue;
        } else {
            plain = std::move(stored);
        }
        // The new value, sealed or plain, is encrypted again under the protocol key, since the
        // service stores passwords in that form.
        std::string next = sealWith ? SealText(*sealWith, place, plain) : plain;
        plan.edits.push_back(ResealEdit{i, EncryptWithKey(cipherKey, next)});
        WipeText(next);
        WipeText(plain);
        WipeText(stored);
    }
    return plan;
}

std::vector<ItemOutcome> RunReseal(const ServiceClient& service, const AccountSites& account,
                                   const ResealPlan& plan, const ResealOptions& options) {
    BulkOptions bulk;
    bulk.window = options.window;
    bulk.cancel = options.cancel;
    if (options.progress) {
        bulk.finished = [&options](std::size_t, const ItemResult&, const BulkProgress& progress) {
            options.progress(progress);
        };
    }
    // Every edit stands alone: a site keeps its place, as its category and
    // folder go back as they are.
    const std::vector<BulkItem> items(plan.edits.size());
    const std::vector<ItemResult> results = RunBulk(
        items,
        [&](std::size_t i, const ItemResult*) {
            const ResealEdit& edit = plan.edits[i];
            const StoredSite& site = account.sites[edit.site];
            bool noAnswer = false;
            // The fetch is wrapped to record whether the service answered. An empty answer makes a
            // failed edit Lost; a refusal with an answer is Refused. noAnswer reflects the last
            // fetch made for this edit.
            const ServiceClient watched = service.WithFetch([&](const std::string& url) {
                std::string answer = service.Get(url);
                noAnswer = answer.empty();
                return answer;
            });
            // Every cipher text goes back exactly as read, with the same category and folder. Only
            // the password changes.
            const bool stored = EditSite(
                watched, site.idx, site.category, site.folder,
                SiteCipherTexts{site.name, site.url, site.keyword, site.loginId, edit.newLoginPwd});
            return ItemResult{stored     ? ItemOutcome::Stored
                              : noAnswer ? ItemOutcome::Lost
                                         : ItemOutcome::Refused,
                              site.idx};
        },
        bulk);
    std::vector<ItemOutcome> outcomes;
    outcomes.reserve(results.size());
    for (const ItemResult& result : results)
        outcomes.push_back(result.outcome);
    return outcomes;
}

}  // namespace fav
