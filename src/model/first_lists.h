#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/category_list.h"
#include "model/favorite_list_format.h"
#include "model/protection_trailer.h"
#include "service/service_client.h"

namespace fav {

// What a main window shows first after a login: the category tabs with the
// first listed category chosen, and that category's favourites.
struct FirstLists {
    FirstLists() = default;
    FirstLists(FirstLists&&) noexcept = default;
    FirstLists& operator=(FirstLists&&) noexcept;
    FirstLists(const FirstLists&) = delete;
    FirstLists& operator=(const FirstLists&) = delete;
    // Lists that go without having been shown take the sites' login ids and
    // passwords with them wiped: they may be those of a login that failed.
    ~FirstLists();

    CategoryList categories;  // complete, with a tab chosen
    std::int32_t category = 0;
    FavoriteList favorites;                       // framed, sites included
    std::optional<AccountProtection> protection;  // when the service tells it
};

// Reads the first lists of the user `service` asks for (a job's client bound
// to the id being logged in), with every text deciphered under `cipherKey`.
// Both need the session of that id, so they go once its login_check has
// answered "OK". With `likelyCategory` (the one this PC showed first last
// time), where `service` sends requests side by side on one connection
// (SideBySideOnOneConnection: HTTP/2), that category's favourites are asked
// beside the category list, in the same round trip, and kept only when the
// list then chooses it; a guess that misses is given up and the chosen one
// read after. Elsewhere the chosen category's list follows the category
// list, as without a guess. Nothing that changes stored data is sent:
// a user without a category gets nothing here, and the window's own load
// then creates the default one after the login. Nothing either when the
// category list or the favourites do not arrive whole (a job's client that
// was cancelled asks nothing more); the caller then loads as it would
// without them.
std::optional<FirstLists> ReadFirstLists(const ServiceClient& service, const std::string& cipherKey,
                                         std::optional<std::int32_t> likelyCategory = {});

}  // namespace fav
