/*
 * Turns the site editor's typed fields into what is stored and sent. CheckSiteInput trims and
 * validates the fields into SiteTexts. EncipherSite encrypts those texts, RecordSavedSite writes
 * them into the category's site list, and SiteImageFor picks the site's picture from the login.
 * ProposeKeywords derives keyword suggestions from an address's host.
 */
#include "model/site_editor_rules.h"

#include <optional>

#include "model/web_address.h"

#include "model/node_keys.h"
#include "model/text_split.h"
#include "model/url_host.h"
#include "service/cipher.h"
#include "service/code_page.h"

namespace fav {
namespace {

// Joins labels first through last inclusive with dots; last must stay below labels.size().
std::string JoinLabels(const std::vector<std::string_view>& labels, std::size_t first,
                       std::size_t last) {
    std::string joined;
    for (std::size_t i = first; i <= last; ++i) {
        if (i > first)
            joined += '.';
        joined += labels[i];
    }
    return joined;
}

}  // namespace

namespace {

// An IPv4 address ("127.0.0.1", with or without a port) or a bracketed IPv6
// one: its pieces are no domain labels to shorten.
bool IsIpAddress(std::string_view host) {
    // A bracket can only open an IPv6 host, so its contents need no further check here.
    if (host.starts_with('['))
        return true;
    host = host.substr(0, host.find(':'));
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

std::vector<std::string> ProposeKeywords(std::string_view url) {
    const std::string host = UrlHost(url);
    std::vector<std::string> keywords{host};
    if (IsIpAddress(host))
        return keywords;
    const std::vector<std::string_view> labels = SplitAt(host, '.');
    // Index of the last label: "a.b.c.d" gives 3. An empty host still splits into one empty piece,
    // so this cannot underflow.
    const std::size_t highest = labels.size() - 1;
    // "a.b.c.d.e" has highest 4, so it adds "b.c.d.e" and then "b.c.d"; with highest 3 only labels
    // 1 to 3 are added.
    if (highest > 3)
        keywords.push_back(JoinLabels(labels, 1, 4));
    if (highest > 2)
        keywords.push_back(JoinLabels(labels, 1, 3));
    if (highest == 2)
        keywords.push_back(JoinLabels(labels, 1, 2));
    return keywords;
}

SiteInputCheck CheckSiteInput(const SiteFields& fields) {
    SiteInputCheck check;
    SiteTexts& texts = check.texts;
    // Trimmed before the checks, so an all-blank url or name counts as empty; the password is kept
    // exactly as typed.
    texts.url = std::string(TrimBlanks(fields.url));
    texts.keyword = std::string(TrimBlanks(fields.keyword));
    texts.name = std::string(TrimBlanks(fields.name));
    texts.loginId = std::string(TrimBlanks(fields.loginId));
    texts.loginPwd = fields.loginPwd;
    const std::optional<std::string> address = WebAddressOf(texts.url);
    // Only the first failing check in this order is reported; the passwords are compared
    // untrimmed, so a trailing blank is a mismatch.
    if (texts.url.empty())
        check.problem = SiteInputProblem::EmptyUrl;
    else if (!address)
        check.problem = SiteInputProblem::NotWebAddress;
    else if (fields.loginPwd != fields.loginPwdCheck)
        check.problem = SiteInputProblem::PasswordMismatch;
    else if (texts.name.empty())
        check.problem = SiteInputProblem::EmptyName;
    // The address WebAddressOf returns (scheme added and lower-cased, blanks escaped) replaces the
    // trimmed url even when a later check failed.
    if (address)
        texts.url = *address;
    return check;
}

NodeImage SiteImageFor(std::string_view loginId, std::string_view loginPwd) {
    // Both must be non-empty; an id without a password still gets the plain site picture.
    return !loginId.empty() && !loginPwd.empty() ? NodeImage::SiteWithLogin : NodeImage::Site;
}

SiteCipherTexts EncipherSite(const SiteTexts& texts) {
    return SiteCipherTexts{EncryptText(texts.name), EncryptText(texts.url),
                           EncryptText(texts.keyword), EncryptText(texts.loginId),
                           EncryptText(texts.loginPwd)};
}

std::shared_ptr<siteinfo> RecordSavedSite(SiteInfos& sites, std::int32_t idx, std::int32_t parent,
                                          const SiteTexts& texts) {
    // The same "site" + idx key that item() searches, so a save of a known site updates its record
    // instead of adding a second one.
    const std::string key = SiteKey(idx);
    std::shared_ptr<siteinfo> record = sites.item(key);
    if (!record)
        record = sites.Add(key);
    // Changed in place, so every holder of this shared_ptr sees the new texts; revision is left
    // untouched.
    record->folder_idx = parent;
    record->idx = idx;
    record->keyword = texts.keyword;
    record->loginid = texts.loginId;
    record->loginpwd = texts.loginPwd;
    record->sitename = texts.name;
    record->url = texts.url;
    return record;
}

}  // namespace fav
