#include "model/first_lists.h"

#include <utility>

#include "model/loaders.h"
#include "model/node_keys.h"
#include "service/wipe_text.h"

namespace fav {
namespace {

// The login ids and passwords of a collection nothing else holds: a
// SiteList that adopted the list shares it and keeps them.
void WipeUnclaimedSecrets(FavoriteList& list) {
    if (list.sites && list.sites.use_count() == 1) {
        for (const SiteInfos::Record& site : *list.sites) {
            if (site) {
                WipeText(site->loginid);
                WipeText(site->loginpwd);
            }
        }
    }
    list.sites.reset();
}

std::string AskCategories(const ServiceClient& service) {
    try {
        return service.Call(Op::GetCategoryList, {});
    } catch (const std::exception&) {
        // An id that cannot be encoded: the login's own request fails the
        // same way and tells the user.
        return {};
    }
}

}  // namespace

FirstLists& FirstLists::operator=(FirstLists&& other) noexcept {
    if (this != &other) {
        WipeUnclaimedSecrets(favorites);
        categories = std::move(other.categories);
        category = other.category;
        favorites = std::move(other.favorites);
        protection = std::move(other.protection);
    }
    return *this;
}

FirstLists::~FirstLists() {
    WipeUnclaimedSecrets(favorites);
}

std::optional<FirstLists> ReadFirstLists(const ServiceClient& service,
                                         const std::string& cipherKey) {
    FirstLists lists;
    const std::string answer = AskCategories(service);
    lists.categories = ParseCategoryList(answer, 0, cipherKey);
    lists.protection = ProtectionTrailerOf(answer);
    if (lists.categories.status != CategoryListStatus::Complete ||
        lists.categories.selectedKey.empty())
        return std::nullopt;
    lists.category = SelectedCategoryIdx(lists.categories.selectedKey);
    lists.favorites = ReadFavorites(service, lists.category, /*foldersOnly=*/false, cipherKey);
    if (!lists.favorites.framed || !lists.favorites.sites)
        return std::nullopt;
    return lists;
}

}  // namespace fav
