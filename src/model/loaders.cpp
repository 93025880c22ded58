#include "model/loaders.h"

#include <exception>

#include "model/node_keys.h"
#include "model/site_list.h"
#include "service/request_wrappers.h"

namespace fav {
namespace {

std::string Ask(const ServiceClient& service, Op op, const std::vector<std::string>& values,
                bool onlyFolder) {
    try {
        return service.Call(op, values, onlyFolder);
    } catch (const std::exception&) {
        // A user id that cannot be encoded: no request left, same as no connection.
        return {};
    }
}

}  // namespace

CategoryLoad LoadCategories(const ServiceClient& service, std::int32_t select) {
    CategoryLoad load;
    while (true) {
        load.list = ParseCategoryList(Ask(service, Op::GetCategoryList, {}, false), select);
        if (load.list.status != CategoryListStatus::NoCount || load.createdDefault)
            return load;
        // Its result is not needed: the list asked for next shows what exists.
        AddCategoryNamed(service, std::string(kDefaultCategoryName));
        load.createdDefault = true;
    }
}

FavoriteList LoadFavorites(const ServiceClient& service, std::int32_t category, bool foldersOnly) {
    FavoriteList list = ParseFavoriteList(
        Ask(service, Op::FavoriteList, {std::to_string(category)}, foldersOnly), foldersOnly);
    if (list.framed && !foldersOnly)
        SiteList() = list.sites;
    return list;
}

}  // namespace fav
