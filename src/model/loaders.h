#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/category_list.h"
#include "model/favorite_list.h"
#include "model/protection_trailer.h"
#include "model/site_infos.h"
#include "service/operations.h"
#include "service/service_client.h"

namespace fav {

struct CategoryLoad {
    CategoryList list;            // the tabs to show, in order, and the one to select
    bool createdDefault = false;  // "즐겨찾기" was created because the user had none
    std::optional<AccountProtection> protection;  // when the service tells it
};

// Fetches the category list. A count of 0 creates the category "즐겨찾기" and
// asks once more; at most once per call. `select` is the category index to
// select, 0 for the first listed.
CategoryLoad LoadCategories(const ServiceClient& service, std::int32_t select);

// Fetches one category's favourites. Unless foldersOnly, a framed answer
// replaces SiteList with the new sites; an answer without the frame leaves
// SiteList as it was (the tree then holds the root alone), and a folders-only
// load never touches it. The SiteList a load replaces comes back in
// replacedSites. The caller renders the tree and then passes its top node to
// ItemClick.
FavoriteList ReadAndAdoptFavorites(const ServiceClient& service, std::int32_t category,
                                   bool foldersOnly);

// ReadAndAdoptFavorites without touching the session: the sites are read with
// `cipherKey` and SiteList is left alone, so it may run on any thread. The
// caller that takes the list puts its sites into SiteList (AdoptSites).
FavoriteList ReadFavorites(const ServiceClient& service, std::int32_t category, bool foldersOnly,
                           const std::string& cipherKey);

// What ReadAndAdoptFavorites does with a list once read: unless foldersOnly, a framed
// list's sites replace SiteList, and the replaced ones come back in
// replacedSites.
void AdoptSites(FavoriteList& list, bool foldersOnly);

// Fetches one category's whole favourites (folders and sites) for a reader
// other than the main tree, such as a search over every category: SiteList
// is never touched.
FavoriteList FetchFavorites(const ServiceClient& service, std::int32_t category);

}  // namespace fav
