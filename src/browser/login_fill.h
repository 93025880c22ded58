#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "browser/browser_objects.h"
#include "service/cancel_token.h"

namespace fav {

// The three pattern lists fetched at start-up, as pieces of the server's
// answers (see MatchesPatternList).
struct LoginPatternLists {
    const std::vector<std::string>& IdPatterns;
    const std::vector<std::string>& PwdPatterns;
    const std::vector<std::string>& LoginPatterns;
};

// Everything one fill pass needs to know.
struct LoginFillRequest {
    std::string_view WatchDomain;  // only documents of this domain are filled
    std::string_view LoginId;
    std::string_view LoginPassword;
    LoginPatternLists Patterns;
    bool UseAutoLogin = false;
    // The site's address as opened: its scheme decides which pages and form
    // targets may receive the login.
    std::string_view SiteUrl;
    // Set when the watch this pass belongs to is over (the main window
    // unloads, another site's watch begins): nothing more is written into
    // the page and nothing is submitted. A write already sent completes.
    const CancelToken* Cancel = nullptr;
    // The second page of a login that asks for the id first: a document is
    // taken only when it has a password input to fill, so the id page the
    // pass already filled is neither written again nor sent a second time.
    bool PasswordStep = false;

    bool Stopped() const { return Cancel != nullptr && Cancel->Cancelled(); }
};

// Why a fill pass left a page of the site alone.
enum class FillRefusal {
    None,
    // A login field or the login form would send to another host or scheme.
    ForeignFormTarget,
    // The site is stored as https and the page is not.
    PageNotHttps,
    // The id went in on a page without a password input, and no page of the
    // site with one followed in the same tab in time.
    NoPasswordPage,
};

struct LoginFillResult {
    bool filled = false;  // at least one input was filled
    bool idFilled = false;
    bool passwordFilled = false;
    // The document filled has a password input, matched or not: a page
    // without one asks for the id only, and its password page comes next.
    bool passwordInputSeen = false;
    FillRefusal refusal = FillRefusal::None;
    std::string refusedTarget;  // ForeignFormTarget: where the form would have sent

    explicit operator bool() const { return filled; }
};

// What the user is told about a refused page, in Korean; "" for none.
std::string RefusalMessage(const LoginFillResult& result);

// Fills the id and password inputs of one document and remembers in
// `submitForm` the login form it found (a later form found by name or id
// replaces an earlier one). True when at least one input was filled.
// Failures of single elements are skipped; the pass goes on. A document the
// login may not go into (see FillLoginPage) is left as it is.
bool FillLoginFields(HtmlDocument* doc, const LoginFillRequest& request,
                     std::shared_ptr<HtmlElement>& submitForm);

// One fill pass over a page: the top document, else its frames in order until
// one is filled; then, with auto-login on, submits the login form found,
// without running the page's submit handlers (see HtmlElement::Submit).
// Documents of another domain are never touched, and neither is a document
// the login may not go into: one that is not https for a site stored as
// https, or one where a field to be filled or the login form would send to
// another host or scheme (nothing at all is filled there; the result says
// why). `submitForm` is reset first. Filled when at least one input was
// filled; not on any failure.
LoginFillResult FillLoginPage(HtmlDocument* doc, const LoginFillRequest& request,
                              std::shared_ptr<HtmlElement>& submitForm);

// Whether a document's own address belongs to the domain; a document whose
// address cannot be read does not.
bool IsDocumentOfDomain(HtmlDocument& doc, std::string_view domain);

}  // namespace fav
