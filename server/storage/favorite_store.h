#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/accounts/password_hash.h"
#include "service/account_limits.h"

namespace fav::server {

enum class StoreCode {
    Ok,
    NoUser,        // the id is not registered
    NotFound,      // no such category or item of this user (or in this category)
    Exists,        // the name or id is taken
    LimitReached,  // the most categories, items or list bytes allowed
    Refused,       // a move that would put a folder into itself or below itself
};

struct StoreResult {
    StoreCode code = StoreCode::Ok;
    std::int64_t index = 0;  // the new index of an add
    const char* detail = "";
};

// The five cipher texts of a site, stored as sent.
struct SiteTexts {
    std::string name, url, keyword, loginId, loginPwd;
};

struct CategoryRow {
    std::int64_t idx = 0;
    std::string name;
};

// The service's data: users, categories and the items in which folders and
// sites share one index space. Every change runs in one transaction and
// returns only after the commit, so StoreCode::Ok means stored. Thread-safe.
// Throws DbError on a storage failure (nothing is changed then).
class FavoriteStore {
public:
    virtual ~FavoriteStore() = default;

    virtual StoreResult AddUser(const std::string& user, const PasswordRecord& password) = 0;
    virtual std::optional<PasswordRecord> PasswordOf(const std::string& user) = 0;

    virtual StoreResult ListCategories(const std::string& user, std::vector<CategoryRow>& out) = 0;
    // Ok with index 1 when the name is taken, 0 when it is free.
    virtual StoreResult CategoryNameTaken(const std::string& user, const std::string& name) = 0;
    virtual StoreResult AddCategory(const std::string& user, const std::string& name) = 0;
    virtual StoreResult RenameCategory(const std::string& user, std::int64_t cat,
                                       const std::string& name) = 0;
    virtual StoreResult RemoveCategory(const std::string& user, std::int64_t cat) = 0;

    // The favorite_list answer, "START\n" … "END", shared with a cache that
    // every change of the category drops.
    virtual StoreResult FavoriteList(const std::string& user, std::int64_t cat, bool onlyFolders,
                                     std::shared_ptr<const std::string>& out) = 0;
    // Ok with index 1 when a folder of that name is in the parent, 0 if not.
    virtual StoreResult FolderNameTaken(const std::string& user, std::int64_t cat,
                                        std::int64_t parent, const std::string& name) = 0;
    virtual StoreResult AddFolder(const std::string& user, std::int64_t cat, std::int64_t parent,
                                  const std::string& name) = 0;
    virtual StoreResult AddSite(const std::string& user, std::int64_t cat, std::int64_t parent,
                                const SiteTexts& texts) = 0;
    virtual StoreResult EditSite(const std::string& user, std::int64_t idx, std::int64_t cat,
                                 std::int64_t parent, const SiteTexts& texts) = 0;
    virtual StoreResult Rename(const std::string& user, std::int64_t idx,
                               const std::string& name) = 0;
    virtual StoreResult Remove(const std::string& user, std::int64_t cat, std::int64_t idx) = 0;
    // pos 0 = the top level, a folder = into it at the end, a site =
    // right after that site in the site's folder.
    virtual StoreResult Move(const std::string& user, std::int64_t cat, std::int64_t idx,
                             std::int64_t pos) = 0;
    // pos = the item's parent (0 for the root) = first in it;
    // otherwise the item to follow, in that item's folder.
    virtual StoreResult SetPosition(const std::string& user, std::int64_t cat, std::int64_t idx,
                                    std::int64_t pos) = 0;
    virtual StoreResult SetFolderExpanded(const std::string& user, std::int64_t idx,
                                          bool expanded) = 0;
};

}  // namespace fav::server
