#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/favorite_tree.h"
#include "model/site_infos.h"
#include "service/request_wrappers.h"

namespace fav {

// The keywords the site editor offers for an address: its host first (as
// UrlHost finds it, "" when there is none), then, for a host of three or more
// labels, the host without its first label, and for five or more labels also
// that shortened to its next three labels. "a.b.c.d" gives {"a.b.c.d", "b.c.d"};
// "a.b.c.d.e" gives {"a.b.c.d.e", "b.c.d.e", "b.c.d"}.
std::vector<std::string> ProposeKeywords(std::string_view url);

// The fields of the site editor as typed.
struct SiteFields {
    std::string url, keyword, name, loginId, loginPwd, loginPwdCheck;
};

// What stops a save, in the order the editor checks.
enum class SiteInputProblem {
    None,
    EmptyUrl,          // nothing happens, no message
    NotWebAddress,     // refused by WebAddressOf: said in kNotWebAddressWords
    PasswordMismatch,  // the password and its repetition differ, blanks included
    EmptyName,
};

// The texts as they are stored: the address as WebAddressOf writes it ("http://"
// in front of "example.com"), keyword, login id and name trimmed of blanks,
// the name also cleaned as a file name; the password exactly as typed.
struct SiteTexts {
    std::string url, keyword, name, loginId, loginPwd;
};

struct SiteInputCheck {
    SiteInputProblem problem = SiteInputProblem::None;
    SiteTexts texts;
};

SiteInputCheck CheckSiteInput(const SiteFields& fields);

// Picture 2 for a site with both a login id and a login password, else 1.
NodeImage SiteImageFor(std::string_view loginId, std::string_view loginPwd);

// Each text through EncryptText under the session's key. Throws when the
// cipher fails.
SiteCipherTexts EncipherSite(const SiteTexts& texts);

// Writes a saved site into `sites` under "site" + idx: the record already
// there is updated, otherwise a new one is added. Returns it.
std::shared_ptr<siteinfo> RecordSavedSite(SiteInfos& sites, std::int32_t idx, std::int32_t parent,
                                          const SiteTexts& texts);

}  // namespace fav
