#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "model/clipboards.h"
#include "model/favorite_tree.h"
#include "model/site_infos.h"
#include "service/service_client.h"

namespace fav {

// Where a paste puts its first item, from the selected node of the tree:
// a folder itself, a site's folder (`siteParentKey`), or the root. "" when
// nothing is selected, and then nothing is pasted.
std::string PasteTargetKey(std::string_view selectedKey, std::string_view siteParentKey);

// One item the service has created, for the tree to show.
struct PastedItem {
    std::int32_t parent = 0;  // folder index, 0 for the root
    std::int32_t idx = 0;
    std::string name;  // as stored: a folder may have been given a numbered name
    bool isfolder = false;
    NodeImage image = NodeImage::Site;
};

struct PasteCount {
    int added = 0;
    int failed = 0;
};

// Recreates the copied items in `category`, one request each, parents before
// children: the first record under `targetKey`, each other record under the
// new folder made for its copied parent, or at the top level when that folder
// could not be made or its parent was not copied. Each site created is added
// to `sites` (made when null) and every created item is reported to `shown`
// at once. Failures are skipped without a word. The clipboard itself is not
// changed, so the same items can be pasted again anywhere.
PasteCount PasteClipboards(const ServiceClient& service, const Clipboards& clipboards,
                           std::int32_t category, const std::string& targetKey,
                           std::shared_ptr<SiteInfos>& sites,
                           const std::function<void(const PastedItem&)>& shown);

}  // namespace fav
