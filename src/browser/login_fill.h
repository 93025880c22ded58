#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "browser/browser_objects.h"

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
};

// Fills the id and password inputs of one document and remembers in
// `submitForm` the login form it found (a later form found by name or id
// replaces an earlier one). True when at least one input was filled.
// Failures of single elements are skipped; the pass goes on.
bool FillLoginFields(HtmlDocument* doc, const LoginFillRequest& request,
                     std::shared_ptr<HtmlElement>& submitForm);

// One fill pass over a page: the top document, else its frames in order until
// one is filled; then, with auto-login on, submits the login form found.
// Documents of another domain are never touched. `submitForm` is reset first.
// True when at least one input was filled; false on any failure.
bool FillLoginPage(HtmlDocument* doc, const LoginFillRequest& request,
                   std::shared_ptr<HtmlElement>& submitForm);

// Whether a document's own address belongs to the domain; a document whose
// address cannot be read does not.
bool IsDocumentOfDomain(HtmlDocument& doc, std::string_view domain);

}  // namespace fav
