#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/bulk_run.h"
#include "service/cancel_token.h"
#include "service/service_client.h"
#include "vault/guarded_key.h"
#include "vault/protection_keys.h"

namespace fav {

// One stored site with a login password, its texts as the service keeps
// them: an edit sends them back unchanged beside the new password, so
// nothing else of the site can change on the way (not even a blank a
// deciphered name would lose).
struct StoredSite {
    std::int32_t category = 0;
    std::int32_t idx = 0;
    std::int32_t folder = 0;
    std::string name, url, keyword, loginId, loginPwd;  // cipher texts
    std::string categoryName, siteName, siteUrl;        // deciphered, to name it to the user
};

// Every site of every category of the session's user that has a login
// password, read from the service.
struct AccountSites {
    std::vector<StoredSite> sites;
    // Categories whose list did not come whole: their sites are not here,
    // so a re-sealing over this read is not finished.
    std::vector<std::string> unreadCategories;
    bool categoriesRead = false;  // the category list itself came
};

// Reads every category's list under `cipherKey` (the session's protocol
// key). Stops between categories once `cancel` is set.
AccountSites ReadAccountSites(const ServiceClient& service, const std::string& cipherKey,
                              const CancelToken* cancel = nullptr);

// Why a site's password cannot be brought to the new form.
enum class ResealProblem {
    Unopened,      // sealed, and none of the keys given opens it
    Moved,         // sealed under a key given, but for another site's host or user
    Undeciphered,  // its stored text does not decipher under the protocol key
};

struct ResealEdit {
    std::size_t site = 0;     // into AccountSites::sites
    std::string newLoginPwd;  // the cipher text to store
};

struct ResealPlan {
    std::vector<ResealEdit> edits;
    std::vector<std::pair<std::size_t, ResealProblem>> problems;
    std::size_t alreadyDone = 0;  // in the new form already: nothing to send
};

// What every site's password becomes: sealed under `sealWith` for the site's
// host and `userId`, or plain when it is null (protection removed). A sealed
// value opens under any of `openWith` (or `sealWith`) where it is; one
// already in the bound form under `sealWith` stays as it is, so running the
// plan again after a cancel sends only what is left, and a value of the
// first form is brought to the bound one. A value bound to another place is
// never opened: it stays as it is, and is named as a problem.
ResealPlan PlanReseal(const AccountSites& account, const std::string& cipherKey,
                      const std::string& userId, const ProtectionKeys& openWith,
                      const std::shared_ptr<const GuardedKey>& sealWith);

struct ResealOptions {
    std::size_t window = kBulkRequestsInFlight;
    const CancelToken* cancel = nullptr;
    std::function<void(const BulkProgress&)> progress;
};

// Sends the plan's edits, several in flight; one result per edit. A site
// whose edit was refused, lost or never sent keeps its old form, which the
// keys still open.
std::vector<ItemOutcome> RunReseal(const ServiceClient& service, const AccountSites& account,
                                   const ResealPlan& plan, const ResealOptions& options);

}  // namespace fav
