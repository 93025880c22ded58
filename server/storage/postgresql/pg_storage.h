#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/lists/list_cache.h"
#include "server/lists/render_budget.h"
#include "server/storage/favorite_store.h"
#include "server/storage/item_limits.h"
#include "server/storage/postgresql/pg_pool.h"
#include "server/storage/tree_moves.h"

namespace fav::server {

// The service's data on PostgreSQL, shared by any number of server
// processes. Every change is one transaction that first locks, and raises
// the version of, each category it touches; so the changes of one category
// run in a line across processes. Adds are the exception: they only share
// the lock, so adds into one category commit side by side (their commits
// share the database's WAL flushes) while every other change waits for
// them; each add raises the version through a count of its own database
// session (see the schema). A process serves its cached rendering of a list
// only while the category's version in the database is still the one it was
// rendered at (checked in the same round trip that checks the owner).
// Indices come from the database's sequences and never collide.
//
// With a replica, a list that is not cached is read there when the
// replica already has the category at the version the primary reported,
// so nobody, the user who just changed it least of all, sees an older list;
// otherwise, and when the replica cannot be reached, from the primary.
class PgChangeListener;

class PgStorage final : public FavoriteStore {
public:
    // `replica` may be null. The renders of lists running at once hold
    // about `renderMemory` bytes at most (RenderBudget).
    PgStorage(std::shared_ptr<PgPool> pool, std::shared_ptr<PgPool> replica, ItemLimits limits = {},
              std::size_t renderMemory = kDefaultRenderMemory);

    // The lists kept, and the memory of the renders running: for tests.
    const ListCache& Lists() const { return lists_; }
    RenderBudget& RenderMemory() { return renders_; }

    StoreResult AddUser(const std::string& user, const PasswordRecord& password) override;
    std::optional<PasswordRecord> PasswordOf(const std::string& user) override;
    StoreResult SetPassword(const std::string& user, const PasswordRecord& password) override;
    StoreResult DeleteUser(const std::string& user) override;

    ~PgStorage() override;

    StoreResult ListCategories(const std::string& user, std::vector<CategoryRow>& out,
                               AccountState* state = nullptr) override;
    StoreResult AccountRevision(const std::string& user) override;
    StoreResult SetProtection(const std::string& user, const std::string& check,
                              ChangeBase base = {}) override;
    // Tells of this process's changes at their commit and, through a
    // connection of its own that LISTENs, of every other process's.
    void FollowChanges(ChangeFollower follower) override;
    StoreResult CategoryNameTaken(const std::string& user, const std::string& name) override;
    StoreResult AddCategory(const std::string& user, const std::string& name) override;
    StoreResult RenameCategory(const std::string& user, std::int64_t cat, const std::string& name,
                               ChangeBase base = {}) override;
    StoreResult RemoveCategory(const std::string& user, std::int64_t cat,
                               ChangeBase base = {}) override;

    StoreResult FavoriteList(const std::string& user, std::int64_t cat, bool onlyFolders,
                             std::shared_ptr<const std::string>& out) override;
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
    StoreResult Move(const std::string& user, std::int64_t cat, std::int64_t idx, std::int64_t pos,
                     ChangeBase base = {}) override;
    StoreResult MoveToCategory(const std::string& user, std::int64_t cat, std::int64_t idx,
                               std::int64_t to, std::int64_t pos, ChangeBase base = {}) override;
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
    // The user's tree as the shared move rules (tree_moves.h) read and write it.
    class UserTree;
    using Item = TreeItem;
    enum class ItemKind { Any, Folder, Site };

    std::optional<std::int64_t> UserKey(const std::string& user);
    // The items and list bytes of category `cat` and of all the user's
    // categories; false when the category is not the user's.
    static bool CountUsage(PgConnection& c, std::int64_t uid, std::int64_t cat,
                           ItemUsage& inCategory, ItemUsage& inUser);
    // ItemCounter::Fits with the counts of this database, taken on `inside`
    // when the caller holds a connection (never a second one then), else
    // on one of the pool.
    StoreResult Fits(PgConnection* inside, const std::string& user, std::int64_t uid,
                     std::int64_t cat, std::int64_t rowBytes, bool addsItem) {
        return Fits(inside, user, uid, cat, rowBytes, addsItem, rowBytes, addsItem);
    }
    StoreResult Fits(PgConnection* inside, const std::string& user, std::int64_t uid,
                     std::int64_t cat, std::int64_t rowBytes, bool addsItem, std::int64_t userBytes,
                     bool addsUserItem);
    // One query up the tree from `idx` (tree_walk.h).
    static Ancestry WalkUp(PgConnection& c, std::int64_t idx, std::int64_t root);
    // A folder or a site, at the end of its parent.
    StoreResult AddItem(const std::string& user, std::int64_t cat, std::int64_t parent, bool folder,
                        const SiteTexts& texts);
    // Locks the category against every other change, adds included, and
    // raises its version; false when it is not the user's.
    static bool LockCategory(PgConnection& c, std::int64_t uid, std::int64_t cat);
    static bool OwnsCategory(PgConnection& c, std::int64_t uid, std::int64_t cat);
    static std::optional<Item> FindItem(PgConnection& c, std::int64_t uid, std::int64_t idx);
    // The user's item with its category locked, re-read under the lock; the
    // operation is run again when the item moved away in the meantime.
    static std::optional<Item> LockItem(PgConnection& c, std::int64_t uid, std::int64_t idx);
    // Locks the user's category `cat`, then reads the user's item in it;
    // nothing when the category is not the user's or the item not in it.
    static std::optional<Item> LockedItemIn(PgConnection& c, std::int64_t uid, std::int64_t cat,
                                            std::int64_t idx);
    // Runs `change(c, tx, uid, item, revision)` on the user's item `idx` of
    // category `cat`, found by LockedItemIn inside the transaction `tx`
    // after the account's next revision was taken; the refusal when the
    // user or the item is missing, or the item is newer than `base`.
    // `change` commits what it keeps and returns the revision it stored
    // under (0 when it stored nothing).
    template <typename Change>
    StoreResult ChangeItemIn(const std::string& user, std::int64_t cat, std::int64_t idx,
                             const ChangeBase& base, const Change& change);
    // Revisions, inside a change's transaction: the account's next one
    // (which takes the user's row lock and queues the notification),
    // whether item `idx` changed after `base`, and an item's change marked
    // on it and its category.
    static std::int64_t NextRevision(PgConnection& c, std::int64_t uid);
    static bool ItemIsNewer(PgConnection& c, std::int64_t idx, const ChangeBase& base);
    static void ItemChanged(PgConnection& c, std::int64_t idx, std::int64_t cat,
                            std::int64_t revision);
    // After a commit: tells the follower.
    void Tell(const std::string& user, std::int64_t revision);
    static bool IsFolderOf(PgConnection& c, std::int64_t cat, std::int64_t folder);
    // A checked bulk's rows, stored at revision `revision`; their new
    // indexes in `indexes`, in the entries' order.
    static void InsertBulk(PgConnection& c, std::int64_t cat, std::int64_t revision,
                           const std::vector<BulkEntry>& entries,
                           std::vector<std::int64_t>& indexes);
    // Runs the move rule `rule(tree, item)` through ChangeItemIn, committing
    // only when the rule succeeds and changed something.
    template <typename Rule>
    StoreResult ChangePlace(const std::string& user, std::int64_t cat, std::int64_t idx,
                            const ChangeBase& base, const Rule& rule);
    // Renders the list inside a transaction of one snapshot: the tree's
    // shape first (ids, parents, sizes, streamed), then the texts in list
    // order, a batch of rows at a time, so a render holds its answer, the
    // shape and one batch, never the whole result. `share` grows to what
    // it holds when the list grew since it was measured.
    static std::string RenderList(PgConnection& c, std::int64_t cat, bool onlyFolders,
                                  RenderBudget::Share& share);
    // The list rendered at least at `version`, measured first and within
    // the render budget (lists_ calls it once for requests asking at once).
    std::string Render(std::int64_t cat, bool onlyFolders, std::int64_t version);
    // The list from the replica, or nothing when it is behind `version` or
    // cannot be reached.
    std::optional<std::string> RenderOnReplica(std::int64_t cat, bool onlyFolders,
                                               std::int64_t version, RenderBudget::Share& share);

    std::shared_ptr<PgPool> pool_;
    std::shared_ptr<PgPool> replica_;
    ItemLimits limits_;  // a bulk counts afresh against them
    ItemCounter items_;
    RenderBudget renders_;
    ListCache lists_;
    // Drops the key kept for `user` (every key when `user` is empty): the
    // account was removed, here or in another process.
    void ForgetUserKey(const std::string& user);

    std::mutex mutex_;  // for userKeys_ and keysGeneration_
    std::unordered_map<std::string, std::int64_t> userKeys_;
    // Raised when keys are dropped, so a key read before is not kept.
    std::uint64_t keysGeneration_ = 0;
    // Set once before the store serves.
    ChangeFollower follower_;
    std::unique_ptr<PgChangeListener> listener_;
};

}  // namespace fav::server
