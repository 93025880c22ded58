#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/accounts/password_hash.h"
#include "server/lists/list_cache.h"
#include "server/storage/favorite_store.h"
#include "server/storage/item_limits.h"
#include "server/storage/sqlite/group_commit.h"
#include "server/storage/sqlite/sqlite_db.h"
#include "server/storage/sqlite/sqlite_readers.h"
#include "server/storage/tree_moves.h"

namespace fav::server {

// The service's data on SQLite: users, categories and one items table in
// which folders and sites share one index space. Every change runs in one
// transaction and returns only after the commit is on disk, so StoreCode::Ok
// means stored; concurrent changes share the sync that puts their commits
// there (GroupCommit). On a thread that holds a DurableAnswer a change
// returns once committed, and that answer waits for the disk instead.
// Thread-safe: changes run one at a time on the writing connection, under
// one lock they hold only for their few rows; reads (lists, look-ups) run on
// connections of their own, so neither a large list nor another user's
// change holds them up, and one user's renders run one at a time. Throws
// DbError on a storage failure (nothing is changed then). One process owns
// the file, so the rendered lists, and each user's item counts and list
// bytes (for the limits), are kept here without asking the database.
class SqliteStorage final : public FavoriteStore {
public:
    // Told on the rendering thread before a category's list is rendered;
    // lets a test hold one render and see what waits for it.
    using RenderHook = std::function<void(std::int64_t cat)>;

    // `sync` makes the log durable; by default fdatasync of the database's
    // log file. Tests pass one of their own to see when syncs happen.
    explicit SqliteStorage(const std::filesystem::path& path, ItemLimits limits = {},
                           GroupCommit::SyncFunction sync = {}, RenderHook renderHook = {});

    // Changes committed and syncs that made them durable, since the start.
    struct CommitCounts {
        std::uint64_t commits = 0;
        std::uint64_t syncs = 0;
    };
    CommitCounts Commits() const { return {commits_.CommitCount(), commits_.SyncCount()}; }
    // The lists kept: for tests.
    const ListCache& Lists() const { return lists_; }

    StoreResult AddUser(const std::string& user, const PasswordRecord& password) override;
    std::optional<PasswordRecord> PasswordOf(const std::string& user) override;
    StoreResult SetPassword(const std::string& user, const PasswordRecord& password) override;
    StoreResult DeleteUser(const std::string& user) override;

    StoreResult ListCategories(const std::string& user, std::vector<CategoryRow>& out,
                               AccountState* state = nullptr) override;
    StoreResult AccountRevision(const std::string& user) override;
    StoreResult SetProtection(const std::string& user, const std::string& check,
                              ChangeBase base = {}) override;
    void FollowChanges(ChangeFollower follower) override;
    // Ok with index 1 when the name is taken, 0 when it is free.
    StoreResult CategoryNameTaken(const std::string& user, const std::string& name) override;
    StoreResult AddCategory(const std::string& user, const std::string& name) override;
    StoreResult RenameCategory(const std::string& user, std::int64_t cat, const std::string& name,
                               ChangeBase base = {}) override;
    StoreResult RemoveCategory(const std::string& user, std::int64_t cat,
                               ChangeBase base = {}) override;

    // The favorite_list answer, "START\n" … "END", shared with a cache that
    // every change of the category drops.
    StoreResult FavoriteList(const std::string& user, std::int64_t cat, bool onlyFolders,
                             std::shared_ptr<const std::string>& out) override;
    // Ok with index 1 when a folder of that name is in the parent, 0 if not.
    StoreResult FolderNameTaken(const std::string& user, std::int64_t cat, std::int64_t parent,
                                const std::string& name) override;
    StoreResult AddFolder(const std::string& user, std::int64_t cat, std::int64_t parent,
                          const std::string& name) override;
    StoreResult AddSite(const std::string& user, std::int64_t cat, std::int64_t parent,
                        const SiteTexts& texts) override;
    StoreResult EditSite(const std::string& user, std::int64_t idx, std::int64_t cat,
                         std::int64_t parent, const SiteTexts& texts,
                         ChangeBase base = {}) override;
    StoreResult Rename(const std::string& user, std::int64_t idx, const std::string& name,
                       ChangeBase base = {}) override;
    StoreResult Remove(const std::string& user, std::int64_t cat, std::int64_t idx,
                       ChangeBase base = {}) override;
    // pos 0 = the top level, a folder = into it at the end, a site =
    // right after that site in the site's folder.
    StoreResult Move(const std::string& user, std::int64_t cat, std::int64_t idx, std::int64_t pos,
                     ChangeBase base = {}) override;
    StoreResult MoveToCategory(const std::string& user, std::int64_t cat, std::int64_t idx,
                               std::int64_t to, std::int64_t pos, ChangeBase base = {}) override;
    // pos = the item's parent (0 for the root) = first in it;
    // otherwise the item to follow, in that item's folder.
    StoreResult SetPosition(const std::string& user, std::int64_t cat, std::int64_t idx,
                            std::int64_t pos, ChangeBase base = {}) override;
    StoreResult SetFolderExpanded(const std::string& user, std::int64_t idx,
                                  bool expanded) override;
    void NoteLogin(const std::string& user) override;
    std::vector<AccountRow> Accounts() override;
    StoreResult SetDisabled(const std::string& user, bool disabled) override;
    DatabaseSummary Summary() override;
    StoreFigures Figures() override;
    void Ping() override;
    StoreResult AddBulk(const std::string& user, std::int64_t cat,
                        const std::vector<BulkEntry>& entries,
                        std::vector<std::int64_t>& indexes) override;

private:
    class DurableCommit;

    // A folder or a site, at the end of its parent.
    StoreResult AddItem(const std::string& user, std::int64_t cat, std::int64_t parent, bool folder,
                        const SiteTexts& texts);

    // The user's tree as the shared move rules (tree_moves.h) read and write it.
    class UserTree;
    using Item = TreeItem;

    enum class ItemKind { Any, Folder, Site };
    // The user's key and one of that user's items, or the refusal when the
    // user is unknown or the item is missing, of the other kind, or (when a
    // category is given) in another category; the refusal's detail is then
    // `missing`.
    struct UserItem {
        std::int64_t uid = 0;
        Item item;
        StoreResult refusal;
        bool ok() const { return refusal.code == StoreCode::Ok; }
    };

    // The user's key when the user owns `cat`; else the refusal: the user
    // is unknown, or the category is missing or another user's.
    struct OwnedCategory {
        std::int64_t uid = 0;
        StoreResult refusal;
        bool ok() const { return refusal.code == StoreCode::Ok; }
    };

    // A user's items and list bytes, per category and in all, kept from
    // the first change that needs them on; under mutex_.
    struct UserUsage {
        bool loaded = false;
        // Raised by every change of the user's items, so a count taken
        // outside mutex_ is kept only when nothing changed meanwhile.
        std::uint64_t generation = 0;
        ItemUsage total;
        std::unordered_map<std::int64_t, ItemUsage> categories;
    };
    class RenderTurn;

    void CreateSchema();
    std::optional<std::int64_t> UserKey(Db& db, const std::string& user);
    static bool OwnsCategory(Db& db, std::int64_t uid, std::int64_t cat);
    OwnedCategory FindOwnedCategory(Db& db, const std::string& user, std::int64_t cat);
    std::optional<Item> FindItem(std::int64_t uid, std::int64_t idx);
    // Runs the move rule `rule(tree, item)` on the user's item `idx` of
    // category `cat` in one transaction, kept only when the rule succeeds.
    template <typename Rule>
    StoreResult ChangePlace(const std::string& user, std::int64_t cat, std::int64_t idx,
                            const ChangeBase& base, const Rule& rule);
    // Revisions, on db_ inside a change's transaction: the account's next
    // one (the change's), its current one, whether item `idx` changed after
    // `base`, and the marks of what the change touched.
    std::int64_t NextRevision(std::int64_t uid);
    std::int64_t CurrentRevision(std::int64_t uid);
    bool ItemIsNewer(std::int64_t idx, const ChangeBase& base);
    void ContentChanged(std::int64_t cat, std::int64_t revision);
    void ItemChanged(std::int64_t idx, std::int64_t revision);
    void CategoriesChanged(std::int64_t uid, std::int64_t revision);
    // After a commit: tells the follower.
    void Tell(const std::string& user, std::int64_t revision);
    // The user's item `idx` of that kind (and in `category` when given), or
    // the refusal: `missing` when it is not there, kChangedElsewhere when it
    // changed after `base`.
    UserItem FindUserItem(const std::string& user, std::int64_t idx, ItemKind kind,
                          std::optional<std::int64_t> category, const char* missing,
                          const ChangeBase& base = {});
    // A new row at revision `revision`; its index.
    std::int64_t InsertItem(std::int64_t cat, std::int64_t parent, std::int64_t sortNo, bool folder,
                            const SiteTexts& t, std::int64_t revision);
    bool IsFolderOf(std::int64_t cat, std::int64_t folder);
    std::int64_t NextSortNo(std::int64_t cat, std::int64_t parent);
    std::int64_t StoredRowBytes(std::int64_t idx);

    // Counts the user's items on a reading connection when they are not
    // kept yet; called before mutex_ is taken, so the count holds up no
    // other change.
    void PrepareUsage(const std::string& user);
    static UserUsage CountUsage(Db& db, std::int64_t uid);
    // Under mutex_: the user's kept totals, counted now if still missing.
    UserUsage& UsageOf(std::int64_t uid);
    // Under mutex_: the refusal when `rowBytes` more in `cat` (and one item
    // more when `addsItem`) passes a bound of the category, or `userBytes`
    // more (and one item more when `addsUserItem`) one of the user.
    StoreResult Room(std::int64_t uid, std::int64_t cat, std::int64_t rowBytes, bool addsItem,
                     std::int64_t userBytes, bool addsUserItem);
    // Under mutex_, after a commit: follows it in the user's totals.
    void Track(std::int64_t uid, std::int64_t cat, ItemUsage change);

    static std::string RenderList(Db& db, std::int64_t cat, bool onlyFolders);
    // Under mutex_, after a commit that changed the category: a list
    // rendered while it moved is answered but not kept.
    void Invalidate(std::int64_t cat) { lists_.Invalidate(cat); }

    // Taken by every change, for its transaction on db_ and the totals.
    std::mutex mutex_;
    Db db_;
    GroupCommit commits_;
    const ItemLimits limits_;
    const RenderHook renderHook_;
    std::unordered_map<std::int64_t, UserUsage> usage_;
    ReadConnections readers_;
    const std::filesystem::path path_;
    // Set once before the store serves.
    ChangeFollower follower_;

    std::mutex keysMutex_;
    std::unordered_map<std::string, std::int64_t> userKeys_;
    // Raised when a user is removed, so a key read before the removal is
    // not kept after it.
    std::uint64_t keysGeneration_ = 0;

    // Every change here is seen here: the lists need no version.
    ListCache lists_;
    // The users whose lists are being rendered, and how many renders of each
    // run or wait: one user's renders run one at a time.
    std::mutex rendersMutex_;
    struct Renders {
        std::mutex turn;
        int waiting = 0;
    };
    std::unordered_map<std::int64_t, Renders> renders_;
};

}  // namespace fav::server
