#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/operations.h"

namespace fav {

class ServiceClient;
struct ChangeAnswer;

// The encrypted site texts of one add or edit, each EncryptText(...) or "".
struct SiteCipherTexts {
    std::string name, url, keyword, loginId, loginPwd;
};

// The wrappers never throw and show nothing: any failure, a refused answer
// or an error inside (encoding, cipher) gives 0 or false.

// An add as the service answered it: the new index (0 when nothing was
// stored), the revision it was stored under when the service tells one, and
// on a refusal the service's answer ("" when none came), so a caller can tell
// another PC's doing (a parent removed elsewhere) from a plain failure.
struct AddedItem {
    std::int32_t idx = 0;
    std::optional<std::int64_t> revision;
    std::string refusal;
};

// New category index, or 0. Takes the first free name of name, "name (2)", …
std::int32_t AddCategoryNamed(const ServiceClient& service, const std::string& name);
// New folder index, or 0; on success `name` becomes the name actually stored.
std::int32_t AddFolderNamed(const ServiceClient& service, std::int32_t category,
                            std::int32_t parent, std::string& name);
std::int32_t AddSite(const ServiceClient& service, std::int32_t category, std::int32_t parent,
                     const SiteCipherTexts& texts);
// The same adds, telling their revision and refusal: a window that shows the
// item notes the revision, so its own next change of it is never taken for
// a stale one.
AddedItem AddFolderTold(const ServiceClient& service, std::int32_t category, std::int32_t parent,
                        std::string& name);
AddedItem AddSiteTold(const ServiceClient& service, std::int32_t category, std::int32_t parent,
                      const SiteCipherTexts& texts);
bool EditSite(const ServiceClient& service, std::int32_t siteIdx, std::int32_t category,
              std::int32_t parent, const SiteCipherTexts& texts);
bool SetPosition(const ServiceClient& service, std::int32_t category, std::int32_t idx,
                 std::int32_t position);
// SetPosition based on the item's revision `base` (none: as SetPosition),
// with the revision the place was stored under. Gives an empty answer when
// no request could be built.
ChangeAnswer PlaceItem(const ServiceClient& service, std::int32_t category, std::int32_t idx,
                       std::int32_t position, std::optional<std::int64_t> base);

// The candidate names of the free-name search: name, "name (2)", … "name (99)".
inline constexpr int kFreeNameAttempts = 99;
std::string FreeNameCandidate(const std::string& name, int attempt);

}  // namespace fav
