#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/category_list.h"
#include "model/favorite_list_format.h"
#include "model/favorite_tree.h"
#include "model/site_infos.h"

namespace fav {

// What the local copy holds: the categories and the lists of the categories
// a user was shown, as shown (every text deciphered, site passwords in the
// form the service keeps them, so one under the protection password stays
// sealed under it). It is only ever written sealed (vault/copy_seal.h).
struct OfflineLists {
    OfflineLists() = default;
    OfflineLists(OfflineLists&&) noexcept = default;
    OfflineLists& operator=(OfflineLists&&) noexcept = default;
    OfflineLists(const OfflineLists&) = delete;
    OfflineLists& operator=(const OfflineLists&) = delete;
    // The lists hold site logins: their bytes are overwritten as they go.
    ~OfflineLists();

    std::string userId;
    // The service the copy was made for, as CopyServiceBinding writes it
    // ("host:port"); "" in a copy written before copies named it.
    std::string service;
    std::int64_t savedAt = 0;  // seconds since 1970 (UTC) of the last change
    std::vector<CategoryTab> tabs;
    std::string selectedKey;  // the tab shown first
    // Each shown category's list in its own packed form (PackList), by index.
    std::map<std::int32_t, std::string> lists;
};

// One category's tree and sites packed; the bytes hold the logins.
std::string PackList(const FavoriteTree& tree, const SiteInfos& sites);

// A packed list back as a framed FavoriteList (tree and sites); none when the
// bytes are not a packed list.
std::optional<FavoriteList> UnpackList(std::string_view packed);

// The contents as one text, and back; none when the text is not one
// EncodeOfflineLists made (a later form, a fault). Each packed list is
// checked whole, so a copy that opens shows every list it holds. The form
// before the service was named reads with an empty `service`.
std::string EncodeOfflineLists(const OfflineLists& lists);
std::optional<OfflineLists> DecodeOfflineLists(std::string_view text);

// The tabs as the copy holds them, `select` chosen (0: the tab shown first
// when the copy was written, else the first).
CategoryList OfflineCategoryList(const OfflineLists& lists, std::int32_t select);

// The category's list as the copy holds it; none when the copy has no list
// for it (a category never shown on this computer, or one the size bound
// left out) or the list does not read.
std::optional<FavoriteList> OfflineFavorites(const OfflineLists& lists, std::int32_t category);

// The categories a load showed: the tabs and the one chosen. Lists of
// categories that are no longer there go.
void KeepCategories(OfflineLists& lists, const CategoryList& shown);

}  // namespace fav
