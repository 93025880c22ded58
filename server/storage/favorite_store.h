#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    Stale,         // the item or category changed after the base the change named
};

struct StoreResult {
    StoreCode code = StoreCode::Ok;
    std::int64_t index = 0;  // the new index of an add
    const char* detail = "";
    // Of a change that succeeded: the account revision it was stored under
    // (the current one when it changed nothing). Of AccountRevision: the
    // account's revision.
    std::int64_t revision = 0;
};

// The revision a change request says it was based on: the item's, the
// category's name or content revision, or the protection revision the PC
// saw. None: an older client, the change is applied as it always was.
using ChangeBase = std::optional<std::int64_t>;

inline const StoreResult kChangedElsewhere{StoreCode::Stale, 0, "changed elsewhere"};

// The five cipher texts of a site, stored as sent.
struct SiteTexts {
    std::string name, url, keyword, loginId, loginPwd;
};

// One folder (only its name) or site of a bulk add.
struct BulkEntry {
    // n > 0: the n-th entry of the bulk (from 1), a folder before this one;
    // 0: the folder `parentIndex` already stored (0: the top level).
    std::size_t parentEntry = 0;
    std::int64_t parentIndex = 0;
    bool folder = false;
    SiteTexts texts;
};

struct CategoryRow {
    std::int64_t idx = 0;
    std::string name;
    std::int64_t nameRevision = 0;     // its creation or last rename
    std::int64_t contentRevision = 0;  // the last change of any item in it
};

// What an account's revisions say, read with its category list.
struct AccountState {
    // Raised by every committed change of the account; every other revision
    // of the account is one of its values.
    std::int64_t revision = 0;
    std::int64_t categoriesRevision = 0;  // the last category add, rename or removal
    std::int64_t protectionRevision = 0;
    std::string protectionCheck;  // empty: protection off
};

// Told after every committed change of an account: `changed` with the
// account's new revision, on the thread that committed it (or, for changes
// made by other processes on one database, on the thread that heard of it);
// `missed` when changes may have gone untold (a lost notification channel),
// so whoever waits should look again. Both must be quick and must not call
// back into the store.
struct ChangeFollower {
    std::function<void(const std::string& user, std::int64_t revision)> changed;
    std::function<void()> missed;
    // Another process ended sessions of `user` (an operator's command, a
    // password change): a session check remembered here must ask again.
    std::function<void(const std::string& user)> sessionsEnded;
};

// The payload, on the channel of the change notifications, that tells the
// server processes on one database that sessions of an id ended.
inline constexpr std::string_view kSessionsEndedNotice = "sessions ";

// One account as the operator's list shows it. Times are UTC,
// "YYYY-MM-DDTHH:MM:SSZ"; lastLogin is "" before the first login.
struct AccountRow {
    std::string id;
    std::string created;
    std::string lastLogin;
    bool disabled = false;
    std::int64_t categories = 0;
    std::int64_t folders = 0;
    std::int64_t sites = 0;
    // As the byte limits count them: each item's texts plus 64.
    std::int64_t bytes = 0;
};

// The database as a whole, for the operator.
struct DatabaseSummary {
    std::int64_t accounts = 0;
    std::int64_t disabled = 0;
    std::int64_t categories = 0;
    std::int64_t folders = 0;
    std::int64_t sites = 0;
    std::int64_t bytes = 0;          // as AccountRow::bytes, all accounts together
    std::int64_t databaseBytes = 0;  // the file (SQLite) or the database (PostgreSQL)
    std::string lastLogin;           // the latest of any account, or ""
};

// What a store holds now, for the operator's metrics.
struct StoreFigures {
    const char* backend = "";
    // Connections to the database: at most (0: no bound), open, idle, and
    // threads waiting for one.
    std::size_t connectionsMax = 0;
    std::size_t connectionsOpen = 0;
    std::size_t connectionsIdle = 0;
    std::size_t connectionsWaiting = 0;
    // Categories whose lists are kept rendered, and requests waiting for a
    // render another request runs.
    std::size_t cachedCategories = 0;
    std::size_t renderWaiters = 0;
    // The render memory budget, where the store has one (RenderBudget).
    bool renderBudget = false;
    std::size_t renderBytes = 0;
    std::size_t renderLimit = 0;
    std::size_t rendersWaiting = 0;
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
    // Replaces the account's password hash; NoUser when the id is not
    // registered. The data stays as it is: names and sites are sealed by the
    // client under keys the stored hash plays no part in.
    virtual StoreResult SetPassword(const std::string& user, const PasswordRecord& password) = 0;
    // Removes the account in one transaction: its row, every category,
    // folder and site, the protection check, and what this database keeps
    // beside them under the id (its sessions and failed-login records).
    // NoUser when the id is not registered. The id may be registered again
    // at once and starts empty. A SessionStore that remembers checked
    // sessions should still be told (SessionStore::EndSessionsOf).
    virtual StoreResult DeleteUser(const std::string& user) = 0;

    // The categories with their revisions, and, when `state` is given, the
    // account's revisions from the same snapshot.
    virtual StoreResult ListCategories(const std::string& user, std::vector<CategoryRow>& out,
                                       AccountState* state = nullptr) = 0;
    // Ok with the account's revision in `revision`.
    virtual StoreResult AccountRevision(const std::string& user) = 0;
    // Stores the protection check (empty: off) and raises the protection
    // revision; Stale when that revision is newer than `base`.
    virtual StoreResult SetProtection(const std::string& user, const std::string& check,
                                      ChangeBase base = {}) = 0;
    // Starts telling `follower` of committed changes; once, before serving.
    virtual void FollowChanges(ChangeFollower follower) = 0;
    // Ok with index 1 when the name is taken, 0 when it is free.
    virtual StoreResult CategoryNameTaken(const std::string& user, const std::string& name) = 0;
    virtual StoreResult AddCategory(const std::string& user, const std::string& name) = 0;
    // `base`: the category's name revision the PC saw.
    virtual StoreResult RenameCategory(const std::string& user, std::int64_t cat,
                                       const std::string& name, ChangeBase base = {}) = 0;
    // `base`: the category's content revision the PC saw.
    virtual StoreResult RemoveCategory(const std::string& user, std::int64_t cat,
                                       ChangeBase base = {}) = 0;

    // The favorite_list answer, "START\n", "REV,<content revision>", the
    // items each with its revision, "END"; shared with a cache that every
    // change of the category drops.
    virtual StoreResult FavoriteList(const std::string& user, std::int64_t cat, bool onlyFolders,
                                     std::shared_ptr<const std::string>& out) = 0;
    // Ok with index 1 when a folder of that name is in the parent, 0 if not.
    virtual StoreResult FolderNameTaken(const std::string& user, std::int64_t cat,
                                        std::int64_t parent, const std::string& name) = 0;
    virtual StoreResult AddFolder(const std::string& user, std::int64_t cat, std::int64_t parent,
                                  const std::string& name) = 0;
    virtual StoreResult AddSite(const std::string& user, std::int64_t cat, std::int64_t parent,
                                const SiteTexts& texts) = 0;
    // Every entry in its order, each at the end of its folder as it stands
    // then, in one transaction under one revision of the account: all are
    // stored or none. The new indexes in `indexes`, in the entries' order.
    // Refused as a whole, with the single adds' refusals, when a stored
    // parent is no folder of the category, a folder would nest too deep, or
    // the entries together pass the item or byte bounds.
    virtual StoreResult AddBulk(const std::string& user, std::int64_t cat,
                                const std::vector<BulkEntry>& entries,
                                std::vector<std::int64_t>& indexes) = 0;
    // The item changes below take `base`, the item's revision the PC saw.
    virtual StoreResult EditSite(const std::string& user, std::int64_t idx, std::int64_t cat,
                                 std::int64_t parent, const SiteTexts& texts,
                                 ChangeBase base = {}) = 0;
    virtual StoreResult Rename(const std::string& user, std::int64_t idx, const std::string& name,
                               ChangeBase base = {}) = 0;
    virtual StoreResult Remove(const std::string& user, std::int64_t cat, std::int64_t idx,
                               ChangeBase base = {}) = 0;
    // pos 0 = the top level, a folder = into it at the end, a site =
    // right after that site in the site's folder.
    virtual StoreResult Move(const std::string& user, std::int64_t cat, std::int64_t idx,
                             std::int64_t pos, ChangeBase base = {}) = 0;
    // The item of `cat` with everything below it into category `to`, placed
    // there by `pos` as Move places it. Both categories' content revisions
    // take the change; `to` equal to `cat` is a Move.
    virtual StoreResult MoveToCategory(const std::string& user, std::int64_t cat, std::int64_t idx,
                                       std::int64_t to, std::int64_t pos, ChangeBase base = {}) = 0;
    // pos = the item's parent (0 for the root) = first in it;
    // otherwise the item to follow, in that item's folder.
    virtual StoreResult SetPosition(const std::string& user, std::int64_t cat, std::int64_t idx,
                                    std::int64_t pos, ChangeBase base = {}) = 0;
    virtual StoreResult SetFolderExpanded(const std::string& user, std::int64_t idx,
                                          bool expanded) = 0;

    // Notes the time of a successful login (the operator's account list).
    virtual void NoteLogin(const std::string& user) = 0;
    // The operator's side: every account, oldest first; an account's
    // disabled mark (NoUser for an unknown id); the database in figures.
    virtual std::vector<AccountRow> Accounts() = 0;
    virtual StoreResult SetDisabled(const std::string& user, bool disabled) = 0;
    virtual DatabaseSummary Summary() = 0;

    virtual StoreFigures Figures() = 0;
    // Reads from the database; throws DbError when it cannot be reached.
    virtual void Ping() = 0;
};

}  // namespace fav::server
