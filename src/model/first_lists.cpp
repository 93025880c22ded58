#include "model/first_lists.h"

#include <future>
#include <system_error>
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

std::optional<FirstLists> ReadFirstLists(const ServiceClient& service, const std::string& cipherKey,
                                         std::optional<std::int32_t> likelyCategory) {
    // The guess runs beside the category list on a client of its own cancel,
    // so a miss stops it at its next piece without ending the job. Only as a
    // stream of the connection the login used: over HTTP/1.1 it would set up
    // a connection of its own, a round trip or two more than it saves.
    CancelToken guessGivenUp;
    std::future<FavoriteList> guessed;
    if (likelyCategory && *likelyCategory > 0 && service.SideBySideOnOneConnection()) {
        try {
            guessed = std::async(std::launch::async, [aside = service.WithCancel(guessGivenUp),
                                                      category = *likelyCategory, &cipherKey] {
                return ReadFavorites(aside, category, /*foldersOnly=*/false, cipherKey);
            });
        } catch (const std::system_error&) {
            // No thread to spare: the list is read after the categories.
        }
    }
    FirstLists lists;
    const std::string answer = AskCategories(service);
    lists.categories = ParseCategoryList(answer, 0, cipherKey);
    lists.protection = ProtectionTrailerOf(answer);
    const bool chosen = lists.categories.status == CategoryListStatus::Complete &&
                        !lists.categories.selectedKey.empty();
    if (chosen)
        lists.category = SelectedCategoryIdx(lists.categories.selectedKey);
    if (guessed.valid()) {
        if (chosen && lists.category == *likelyCategory) {
            lists.favorites = guessed.get();
        } else {
            guessGivenUp.Cancel();
            FavoriteList missed = guessed.get();
            WipeUnclaimedSecrets(missed);
        }
    }
    if (!chosen)
        return std::nullopt;
    if (!lists.favorites.framed) {
        WipeUnclaimedSecrets(lists.favorites);
        lists.favorites = ReadFavorites(service, lists.category, /*foldersOnly=*/false, cipherKey);
    }
    if (!lists.favorites.framed || !lists.favorites.sites)
        return std::nullopt;
    return lists;
}

}  // namespace fav
