/*
 * Keeps accounts, categories and favourite items in PostgreSQL and renders category lists from
 * them. Each change runs in a transaction inside PgPool::Run. Most changes first take the user's
 * row lock through favorite_next_revision, then lock categories in index order, check the caller's
 * base revision, write, commit, and afterwards tell the follower. Operations that read something
 * before taking a lock and see it changed throw ChangedMeanwhile, so Run starts the whole callback
 * over; callbacks therefore reset what they fill. Per-process caches are userKeys_ (name to uid,
 * guarded by keysGeneration_), items_ (usage counts for limits), lists_ (renderings by category
 * and version) and renders_ (the memory budget for renders). List reads check ownership and
 * version, render on a cache miss within the budget, and try the replica before the primary.
 */
#include "server/storage/postgresql/pg_storage.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <unordered_map>

#include "model/favorite_list.h"

#include "server/lists/list_render.h"
#include "server/log/diagnostic.h"
#include "server/storage/bulk_entries.h"
#include "server/storage/postgresql/pg_change_listener.h"

namespace fav::server {
namespace {

// Thrown inside a transaction to have PgPool::Run start the operation over:
// what it read before taking its lock changed under it.
[[noreturn]] void ChangedMeanwhile() {
    // 40001 is PostgreSQL's serialization-failure code, the code under which, as the comment above
    // says, PgPool::Run repeats the operation.
    throw PgFailure("the item changed meanwhile", "40001", false);
}

const StoreResult kNoUser{StoreCode::NoUser, 0, "no such id"};

// What an item adds to its category's list (ListRowBytes of its texts).
#define PG_ROW_BYTES                                                           \
    "(octet_length(i.name) + octet_length(i.url) + octet_length(i.keyword) + " \
    "octet_length(i.login_id) + octet_length(i.login_pwd) + 64)"
// Keeps the 64 written into the SQL macro equal to the C++ overhead, so sizes counted in SQL match
// ListRowBytes.
static_assert(kListRowOverhead == 64);
const StoreResult kNoItem{StoreCode::NotFound, 0, "no such item"};

}  // namespace

namespace {

// The texts of a render are fetched this many bytes (of rows, as
// PG_ROW_BYTES counts them) at a time, or one row when it alone is larger.
constexpr std::int64_t kBatchBytes = std::int64_t{1} << 20;
// A batch also closes at 1024 rows, so many small items still go in several ANY arrays rather than
// one huge one.
constexpr std::size_t kBatchRows = 1024;
// What a render holds per item beside its answer: the item's place in the
// tree, its size, its place in the list order and in the walk's index.
constexpr std::int64_t kShapeBytesPerItem = 96;
// What RenderBudget lets run without waiting: a list of a few hundred KiB.
constexpr std::size_t kSmallRender = std::size_t{1} << 20;

// What a render of a list of `listBytes` in `items` items holds at most: the
// answer, the shape, one batch (or the one row larger than a batch).
std::int64_t RenderBytes(std::int64_t listBytes, std::int64_t items, std::int64_t largestRow) {
    // With a 3 MiB list of 10000 items, the result is 3 MiB + 960000 + 1 MiB. With a 200 KiB list,
    // the min makes the batch term 200 KiB, since a batch never holds more than the whole list.
    return listBytes + items * kShapeBytesPerItem +
           std::min(listBytes, std::max(kBatchBytes, largestRow));
}

}  // namespace

// replica may be null; RenderOnReplica then answers nothing and renders go to the primary.
PgStorage::PgStorage(std::shared_ptr<PgPool> pool, std::shared_ptr<PgPool> replica,
                     ItemLimits limits, std::size_t renderMemory)
    : pool_(std::move(pool)),
      replica_(std::move(replica)),
      limits_(limits),
      items_(limits),
      renders_(renderMemory, kSmallRender) {}

PgStorage::~PgStorage() = default;

// Returns the cached uid when present; otherwise it reads the database outside the lock and caches
// the answer only if no ForgetUserKey or AddUser happened meanwhile.
std::optional<std::int64_t> PgStorage::UserKey(const std::string& user) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = userKeys_.find(user); it != userKeys_.end())
            return it->second;
        // Taken under the same lock as the miss, so any key change after this point makes the
        // comparison below fail.
        generation = keysGeneration_;
    }
    const auto uid = pool_->Run([&](PgConnection& c) -> std::optional<std::int64_t> {
        const PgResult r = c.Query("SELECT uid FROM users WHERE name = $1", {user});
        if (r.Empty())
            return std::nullopt;
        return r.Int(0, 0);
    });
    // An unknown id is not cached, so a registration made later is found at the next call.
    if (uid) {
        std::lock_guard lock(mutex_);
        // A removal since the read may have made the key stale: it is used
        // once (and finds nothing of the user) but not kept.
        if (generation == keysGeneration_)
            userKeys_.emplace(user, *uid);
    }
    return uid;
}

void PgStorage::ForgetUserKey(const std::string& user) {
    std::lock_guard lock(mutex_);
    if (user.empty())
        userKeys_.clear();
    else
        userKeys_.erase(user);
    // Makes any UserKey read under way drop its answer instead of caching a key that may have just
    // become stale.
    ++keysGeneration_;
}

// Besides the new revision, the call takes the user's row lock, as the callers' comments say; it
// must come first in a transaction so every change queues on the same lock before any category
// lock.
std::int64_t PgStorage::NextRevision(PgConnection& c, std::int64_t uid) {
    return c.Query("SELECT favorite_next_revision($1)", {uid}).Int(0, 0);
}

// Without a base there is no conflict. A missing row also reads as not newer; the callers have
// already made sure the item exists.
bool PgStorage::ItemIsNewer(PgConnection& c, std::int64_t idx, const ChangeBase& base) {
    if (!base)
        return false;
    const PgResult r = c.Query("SELECT revision FROM items WHERE idx = $1", {idx});
    return !r.Empty() && r.Int(0, 0) > *base;
}

// Marks both the item and its category with the change's revision; the category's content_revision
// is what ListCategories reports to clients.
void PgStorage::ItemChanged(PgConnection& c, std::int64_t idx, std::int64_t cat,
                            std::int64_t revision) {
    c.Query("UPDATE items SET revision = $2 WHERE idx = $1", {idx, revision});
    c.Query("UPDATE categories SET content_revision = $2 WHERE idx = $1", {cat, revision});
}

void PgStorage::Tell(const std::string& user, std::int64_t revision) {
    // Tell is a no-op until FollowChanges sets a callback; callers call it after the commit, so a
    // follower never hears of a change that did not happen.
    if (follower_.changed)
        follower_.changed(user, revision);
}

// The listener's callbacks wrap the follower's: they first drop the keys they make stale, then
// pass on to the follower whatever it set.
void PgStorage::FollowChanges(ChangeFollower follower) {
    follower_ = std::move(follower);
    // A removal of an account is told as its revision 0 (DeleteUser): the
    // key this process kept for the id is stale then, and the id may
    // already be registered again under a new key.
    ChangeFollower heard;
    heard.changed = [this](const std::string& user, std::int64_t revision) {
        if (revision == 0)
            ForgetUserKey(user);
        if (follower_.changed)
            follower_.changed(user, revision);
    };
    // When notices were missed, any key may be stale, so all of them go.
    heard.missed = [this] {
        ForgetUserKey({});
        if (follower_.missed)
            follower_.missed();
    };
    heard.sessionsEnded = [this](const std::string& user) {
        if (follower_.sessionsEnded)
            follower_.sessionsEnded(user);
    };
    // The listener is built from the primary pool's URI, so notices from DeleteUser and the
    // session store on that database reach it.
    listener_ = std::make_unique<PgChangeListener>(pool_->uri(), std::move(heard));
}

// A plain read without a transaction; only the account's overall revision is returned.
StoreResult PgStorage::AccountRevision(const std::string& user) {
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        const PgResult r = c.Query("SELECT revision FROM users WHERE name = $1", {user});
        if (r.Empty())
            return kNoUser;
        StoreResult result;
        result.revision = r.Int(0, 0);
        return result;
    });
}

// Conflicts when the protection was changed at a revision after the caller's base; a base of 5 and
// a stored protection_revision of 7 give kChangedElsewhere.
StoreResult PgStorage::SetProtection(const std::string& user, const std::string& check,
                                     ChangeBase base) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    const StoreResult result = pool_->Run([&](PgConnection& c) -> StoreResult {
        PgTransaction tx(c);
        const std::int64_t revision = NextRevision(c, *uid);
        if (base &&
            c.Query("SELECT protection_revision FROM users WHERE uid = $1", {*uid}).Int(0, 0) >
                *base)
            return kChangedElsewhere;
        c.Query("UPDATE users SET protection_check = $2, protection_revision = $3 WHERE uid = $1",
                {*uid, check, revision});
        tx.Commit();
        return {StoreCode::Ok, 0, "", revision};
    });
    // Told only after Run has returned with a commit behind it.
    if (result.code == StoreCode::Ok)
        Tell(user, result.revision);
    return result;
}

// A false answer is taken by callers as a category that is not the user's, or is gone:
// LockedItemIn answers no item, AddBulk and the two-category moves answer no such category,
// LockItem starts over.
bool PgStorage::LockCategory(PgConnection& c, std::int64_t uid, std::int64_t cat) {
    return c.Query("SELECT favorite_lock_category($1, $2)", {uid, cat}).Bool(0, 0);
}

bool PgStorage::OwnsCategory(PgConnection& c, std::int64_t uid, std::int64_t cat) {
    return !c.Query("SELECT 1 FROM categories WHERE idx = $1 AND uid = $2", {cat, uid}).Empty();
}

// The join with categories ties the item to the user, so another user's idx reads as absent.
std::optional<PgStorage::Item> PgStorage::FindItem(PgConnection& c, std::int64_t uid,
                                                   std::int64_t idx) {
    const PgResult r = c.Query(
        "SELECT i.idx, i.category, i.parent, i.is_folder FROM items i "
        "JOIN categories c ON c.idx = i.category WHERE i.idx = $1 AND c.uid = $2",
        {idx, uid});
    if (r.Empty())
        return std::nullopt;
    return Item{r.Int(0, 0), r.Int(0, 1), r.Int(0, 2), r.Bool(0, 3)};
}

// The first read picks the category to lock; after locking, the second read must see the item
// still in that category, or the operation starts over. Without the re-read, the item could have
// been moved away between the read and the lock.
std::optional<PgStorage::Item> PgStorage::LockItem(PgConnection& c, std::int64_t uid,
                                                   std::int64_t idx) {
    const auto seen = FindItem(c, uid, idx);
    if (!seen)
        return std::nullopt;
    if (!LockCategory(c, uid, seen->category))
        ChangedMeanwhile();
    const auto locked = FindItem(c, uid, idx);
    if (locked && locked->category != seen->category)
        ChangedMeanwhile();
    return locked;
}

// Here the caller names the category, so an item found elsewhere counts as absent instead of
// restarting.
std::optional<PgStorage::Item> PgStorage::LockedItemIn(PgConnection& c, std::int64_t uid,
                                                       std::int64_t cat, std::int64_t idx) {
    if (!LockCategory(c, uid, cat))
        return std::nullopt;
    auto item = FindItem(c, uid, idx);
    if (!item || item->category != cat)
        return std::nullopt;
    return item;
}

// Order: user lock, then category lock, then existence, then base. Returning before change leaves
// the transaction uncommitted, and change is responsible for committing.
template <typename Change>
StoreResult PgStorage::ChangeItemIn(const std::string& user, std::int64_t cat, std::int64_t idx,
                                    const ChangeBase& base, const Change& change) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        PgTransaction tx(c);
        // The user's lock first, as every change of the account takes it.
        const std::int64_t revision = NextRevision(c, *uid);
        const auto item = LockedItemIn(c, *uid, cat, idx);
        if (!item)
            return kNoItem;
        if (ItemIsNewer(c, idx, base))
            return kChangedElsewhere;
        return change(c, tx, *uid, *item, revision);
    });
}

// Climbs parent links from idx until parent 0 or kMaxWalkSteps. For a top-level folder F holding
// X, walking from X gives rows (X,0), (F,1), (0,2), so level is 2. passesRoot tells whether root
// appeared on the way; -1 matches no row.
Ancestry PgStorage::WalkUp(PgConnection& c, std::int64_t idx, std::int64_t root) {
    const PgResult r = c.Query(
        "WITH RECURSIVE up(idx, level) AS (SELECT $1::bigint, 0 UNION ALL "
        "SELECT items.parent, up.level + 1 FROM items JOIN up ON items.idx = up.idx "
        "WHERE up.idx <> 0 AND up.level < $3) "
        "SELECT MAX(level), bool_or(idx = $2) FROM up",
        {idx, root, std::int64_t{kMaxWalkSteps}});
    Ancestry up;
    up.level = static_cast<int>(r.Int(0, 0));
    up.passesRoot = r.Bool(0, 1);
    // Hitting the step cap leaves the walk incomplete, which callers treat as too deep; a loop in
    // a damaged tree ends this way too.
    up.complete = up.level < kMaxWalkSteps;
    return up;
}

// Parent 0 is not a row; callers test parent != 0 before asking.
bool PgStorage::IsFolderOf(PgConnection& c, std::int64_t cat, std::int64_t folder) {
    return !c.Query("SELECT 1 FROM items WHERE idx = $1 AND category = $2 AND is_folder",
                    {folder, cat})
                .Empty();
}

// Gives the tree rules (MoveItem, SetItemPosition, MoveItemInto) reads and writes on the
// transaction's connection, and records whether any write happened.
class PgStorage::UserTree final {
public:
    UserTree(PgConnection& c, std::int64_t uid) : c_(c), uid_(uid) {}

    std::optional<Item> Find(std::int64_t idx) { return FindItem(c_, uid_, idx); }

    Ancestry Walk(std::int64_t idx, std::int64_t root) { return WalkUp(c_, idx, root); }

    // Counts folder levels from folder downwards, the folder itself as 1: a folder holding a
    // subfolder that holds another gives 3. The recursion stops once past kMaxFolderLevel, so a
    // loop cannot run forever.
    int FolderHeight(std::int64_t cat, std::int64_t folder) {
        const PgResult r = c_.Query(
            "WITH RECURSIVE down(idx, level) AS (SELECT $1::bigint, 1 UNION ALL "
            "SELECT items.idx, down.level + 1 FROM items JOIN down "
            "ON items.category = $2 AND items.parent = down.idx AND items.is_folder "
            "WHERE down.level <= $3) "
            "SELECT MAX(level) FROM down",
            {folder, cat, std::int64_t{kMaxFolderLevel}});
        return static_cast<int>(r.Int(0, 0));
    }

    // From the sequence that numbers adds, so that an add after this move
    // still comes after it.
    std::int64_t EndSortNo(std::int64_t, std::int64_t, std::int64_t) {
        return c_.Query("SELECT nextval('item_order')", {}).Int(0, 0);
    }

    // The siblings in list order, without except, which lets a rule compute the new order as if
    // the moved item were already taken out.
    std::vector<TreeChild> Children(std::int64_t cat, std::int64_t parent, std::int64_t except) {
        const PgResult r = c_.Query(
            "SELECT idx, sortno FROM items WHERE category = $1 AND parent = $2 AND idx <> $3 "
            "ORDER BY sortno, idx",
            {cat, parent, except});
        std::vector<TreeChild> children;
        children.reserve(static_cast<std::size_t>(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i)
            children.push_back({r.Int(i, 0), r.Int(i, 1)});
        return children;
    }

    void SetPlace(std::int64_t idx, std::int64_t parent, std::int64_t sortNo) {
        wrote_ = true;
        c_.Query("UPDATE items SET parent = $1, sortno = $2 WHERE idx = $3", {parent, sortNo, idx});
    }

    void SetSortNo(std::int64_t idx, std::int64_t sortNo) {
        wrote_ = true;
        c_.Query("UPDATE items SET sortno = $1 WHERE idx = $2", {sortNo, idx});
    }

    // False when the rule left the tree as it was, so there is nothing to commit.
    bool Wrote() const { return wrote_; }

private:
    PgConnection& c_;
    std::int64_t uid_;
    bool wrote_ = false;
};

// ---- accounts -------------------------------------------------------------

StoreResult PgStorage::AddUser(const std::string& user, const PasswordRecord& password) {
    // Returns uid as the row's key; ON CONFLICT turns a taken name into an empty result instead of
    // an error.
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        // One statement, so one transaction; the unique name decides a race
        // between two servers.
        const PgResult r = c.Write(
            "INSERT INTO users (name, pwd_salt, pwd_hash, pwd_iterations) "
            "VALUES ($1, $2, $3, $4) ON CONFLICT (name) DO NOTHING RETURNING uid",
            {user, PgParam::Bytes(password.salt), PgParam::Bytes(password.hash),
             password.iterations});
        if (r.Empty())
            return StoreResult{StoreCode::Exists, 0, "id taken"};
        // The id may have been removed and registered again: whatever key
        // was kept for it before is replaced.
        std::lock_guard lock(mutex_);
        // insert_or_assign rather than emplace, and the generation bump stops a UserKey read under
        // way from caching an older uid.
        userKeys_.insert_or_assign(user, r.Int(0, 0));
        ++keysGeneration_;
        return StoreResult{};
    });
}

StoreResult PgStorage::SetPassword(const std::string& user, const PasswordRecord& password) {
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        // A single statement with no row lock; an empty RETURNING means no such id.
        const PgResult r = c.Write(
            "UPDATE users SET pwd_salt = $2, pwd_hash = $3, pwd_iterations = $4 WHERE name = $1 "
            "RETURNING uid",
            {user, PgParam::Bytes(password.salt), PgParam::Bytes(password.hash),
             password.iterations});
        if (r.Empty())
            return kNoUser;
        return {};
    });
}

// categories is cleared inside the callback because Run may call it again; only the last run's
// list is used after the commit.
StoreResult PgStorage::DeleteUser(const std::string& user) {
    std::vector<std::int64_t> categories;
    const StoreResult result = pool_->Run([&](PgConnection& c) -> StoreResult {
        categories.clear();
        PgTransaction tx(c);
        // The user's row lock first, as every change of the account takes
        // it: a change under way finishes before, and one after finds no id.
        const PgResult found = c.Query("SELECT uid FROM users WHERE name = $1 FOR UPDATE", {user});
        if (found.Empty())
            return kNoUser;
        const std::int64_t uid = found.Int(0, 0);
        const PgResult cats = c.Query("SELECT idx FROM categories WHERE uid = $1", {uid});
        for (int row = 0; row < cats.Rows(); ++row)
            categories.push_back(cats.Int(row, 0));
        // Categories, their items and their add counts go by the cascade.
        c.Query("DELETE FROM users WHERE uid = $1", {uid});
        // Login failures are keyed by name, so they are not reached by the cascade from users.
        c.Query("DELETE FROM login_failures WHERE name = $1", {user});
        // The sessions' table exists once a server kept sessions here.
        if (c.Query("SELECT to_regclass('sessions') IS NOT NULL").Bool(0, 0))
            c.Query("DELETE FROM sessions WHERE name = $1", {user});
        // Heard by every process at the commit, so each drops its key.
        c.Query("SELECT pg_notify('favorite_changes', '0 ' || $1::text)", {user});
        tx.Commit();
        return {};
    });
    if (result.code != StoreCode::Ok)
        return result;
    // The local key goes at once; other processes drop theirs when the notice with revision 0
    // arrives.
    ForgetUserKey(user);
    for (const std::int64_t cat : categories)
        lists_.Invalidate(cat);
    return result;
}

// disabled travels in the record, so the caller decides how a disabled account is refused.
std::optional<PasswordRecord> PgStorage::PasswordOf(const std::string& user) {
    return pool_->Run([&](PgConnection& c) -> std::optional<PasswordRecord> {
        const PgResult r = c.Query(
            "SELECT pwd_salt, pwd_hash, pwd_iterations, disabled FROM users WHERE name = $1",
            {user});
        if (r.Empty())
            return std::nullopt;
        return PasswordRecord{r.Bytes(0, 0), r.Bytes(0, 1), static_cast<int>(r.Int(0, 2)),
                              r.Bool(0, 3)};
    });
}

// ---- categories -----------------------------------------------------------

StoreResult PgStorage::ListCategories(const std::string& user, std::vector<CategoryRow>& out,
                                      AccountState* state) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        // The categories and the account's revisions from one snapshot.
        PgTransaction tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        const PgResult r = c.Query(
            "SELECT idx, name, name_revision, content_revision FROM categories WHERE uid = $1 "
            "ORDER BY idx",
            {*uid});
        out.clear();
        for (int i = 0; i < r.Rows(); ++i)
            out.push_back({r.Int(i, 0), std::string(r.Text(i, 1)), r.Int(i, 2), r.Int(i, 3)});
        if (state != nullptr) {
            const PgResult a = c.Query(
                "SELECT revision, categories_revision, protection_revision, protection_check "
                "FROM users WHERE uid = $1",
                {*uid});
            // The row can only be missing if the account was deleted since UserKey; state is then
            // left as it was.
            if (!a.Empty()) {
                state->revision = a.Int(0, 0);
                state->categoriesRevision = a.Int(0, 1);
                state->protectionRevision = a.Int(0, 2);
                state->protectionCheck = std::string(a.Text(0, 3));
            }
        }
        return {};
    });
}

// The answer is in the result's second field: 1 when the name is taken, 0 when free.
StoreResult PgStorage::CategoryNameTaken(const std::string& user, const std::string& name) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        const bool taken =
            !c.Query("SELECT 1 FROM categories WHERE uid = $1 AND name = $2 LIMIT 1", {*uid, name})
                 .Empty();
        return {StoreCode::Ok, taken ? 1 : 0};
    });
}

StoreResult PgStorage::AddCategory(const std::string& user, const std::string& name) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        PgTransaction tx(c);
        // The user's row lock (taken by the revision) puts the limit and
        // the name check of two servers in a line.
        const std::int64_t revision = NextRevision(c, *uid);
        // Counted under the user's lock, so two adds racing at the limit cannot both pass.
        if (c.Query("SELECT COUNT(*) FROM categories WHERE uid = $1", {*uid}).Int(0, 0) >=
            kMaxCategories) {
            return {StoreCode::LimitReached, 0, "category limit reached"};
        }
        if (!c.Query("SELECT 1 FROM categories WHERE uid = $1 AND name = $2", {*uid, name})
                 .Empty()) {
            return {StoreCode::Exists, 0, "category name taken"};
        }
        // A new category starts with both its name and content revisions at the change's revision.
        const std::int64_t idx =
            c.Query(
                 "INSERT INTO categories (uid, name, name_revision, content_revision) "
                 "VALUES ($1, $2, $3, $3) RETURNING idx",
                 {*uid, name, revision})
                .Int(0, 0);
        c.Query("UPDATE users SET categories_revision = $2 WHERE uid = $1", {*uid, revision});
        tx.Commit();
        // Inside the callback but after the commit, so a run that restarted before committing
        // tells nothing.
        Tell(user, revision);
        return {StoreCode::Ok, idx, "", revision};
    });
}

// The base is compared with name_revision, so changes to the category's items do not conflict with
// a rename.
StoreResult PgStorage::RenameCategory(const std::string& user, std::int64_t cat,
                                      const std::string& name, ChangeBase base) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        PgTransaction tx(c);
        const std::int64_t revision = NextRevision(c, *uid);
        const PgResult owned = c.Query(
            "SELECT name_revision FROM categories WHERE idx = $1 AND uid = $2", {cat, *uid});
        if (owned.Empty())
            return {StoreCode::NotFound, 0, "no such category"};
        if (base && owned.Int(0, 0) > *base)
            return kChangedElsewhere;
        if (!c.Query("SELECT 1 FROM categories WHERE uid = $1 AND name = $2 AND idx <> $3",
                     {*uid, name, cat})
                 .Empty()) {
            return {StoreCode::Exists, 0, "category name taken"};
        }
        c.Query("UPDATE categories SET name = $1, name_revision = $3 WHERE idx = $2",
                {name, cat, revision});
        c.Query("UPDATE users SET categories_revision = $2 WHERE uid = $1", {*uid, revision});
        tx.Commit();
        Tell(user, revision);
        return {StoreCode::Ok, 0, "", revision};
    });
}

// Here the base is compared with content_revision: removing a category whose items changed after
// the caller's base is refused.
StoreResult PgStorage::RemoveCategory(const std::string& user, std::int64_t cat, ChangeBase base) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    const StoreResult result = pool_->Run([&](PgConnection& c) -> StoreResult {
        PgTransaction tx(c);
        const std::int64_t revision = NextRevision(c, *uid);
        const PgResult owned = c.Query(
            "SELECT content_revision FROM categories WHERE idx = $1 AND uid = $2", {cat, *uid});
        if (owned.Empty())
            return {StoreCode::NotFound, 0, "no such category"};
        if (base && owned.Int(0, 0) > *base)
            return kChangedElsewhere;
        // The items go with it (ON DELETE CASCADE).
        c.Query("DELETE FROM categories WHERE idx = $1", {cat});
        c.Query("UPDATE users SET categories_revision = $2 WHERE uid = $1", {*uid, revision});
        tx.Commit();
        return {StoreCode::Ok, 0, "", revision};
    });
    if (result.code == StoreCode::Ok)
        Tell(user, result.revision);
    // The usage cache and the rendering are dropped whatever the outcome, which costs at worst one
    // recount and one render.
    items_.Forget(user);
    lists_.Invalidate(cat);
    return result;
}

// ---- favourites -----------------------------------------------------------

std::string PgStorage::RenderList(PgConnection& c, std::int64_t cat, bool onlyFolders,
                                  RenderBudget::Share& share) {
    // First streams the shape (idx, parent, folder, row size) in stored order, then fetches the
    // texts in batches in the order ListOrder gives. Only one batch of texts is in memory beside
    // the answer being built.
    std::vector<TreeNode> nodes;
    std::vector<std::int64_t> sizes;
    std::int64_t listBytes = 0;
    const auto shape = [&](const PgResult& r, int row) {
        nodes.push_back({r.Int(row, 0), r.Int(row, 1), r.Bool(row, 2)});
        sizes.push_back(r.Int(row, 3));
        listBytes += sizes.back();
    };
    if (onlyFolders) {
        c.Stream("SELECT idx, parent, is_folder, " PG_ROW_BYTES
                 " FROM items i WHERE category = $1 AND is_folder ORDER BY sortno, idx",
                 {cat}, shape);
    } else {
        c.Stream("SELECT idx, parent, is_folder, " PG_ROW_BYTES
                 " FROM items i WHERE category = $1 ORDER BY sortno, idx",
                 {cat}, shape);
    }
    std::int64_t largestRow = 0;
    for (const std::int64_t size : sizes)
        largestRow = std::max(largestRow, size);
    // The share was taken from a measurement made before this snapshot, so it grows to the real
    // size here; the list may have grown in between.
    share.GrowTo(static_cast<std::size_t>(
        RenderBytes(listBytes, static_cast<std::int64_t>(nodes.size()), largestRow)));
    const std::vector<std::size_t> order = ListOrder(nodes);

    const PgResult category =
        c.Query("SELECT content_revision FROM categories WHERE idx = $1", {cat});
    // The capacity guess is the list's bytes plus 8 per item; a category row gone from the
    // snapshot gives version 0.
    FavoriteListWriter out(static_cast<std::size_t>(listBytes) + nodes.size() * 8,
                           category.Empty() ? 0 : category.Int(0, 0));
    std::vector<std::size_t> batch;
    std::int64_t batchBytes = 0;
    const auto writeBatch = [&] {
        // A PostgreSQL array literal, e.g. {12,15,40}, bound as bigint[].
        std::string ids = "{";
        for (const std::size_t position : batch) {
            if (ids.size() > 1)
                ids += ',';
            ids += std::to_string(nodes[position].idx);
        }
        ids += '}';
        // The same snapshot as the shape: every item of it is there.
        const PgResult r = c.Query(
            "SELECT idx, expanded, name, url, keyword, login_id, login_pwd, revision FROM items "
            "WHERE idx = ANY($1::bigint[])",
            {ids});
        std::unordered_map<std::int64_t, int> rowOf;
        rowOf.reserve(static_cast<std::size_t>(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i)
            rowOf.emplace(r.Int(i, 0), i);
        for (const std::size_t position : batch) {
            const TreeNode& node = nodes[position];
            const auto found = rowOf.find(node.idx);
            // Cannot happen within one snapshot of a shape; the exception makes the render fail
            // rather than write a list with a hole.
            if (found == rowOf.end())
                throw PgFailure("an item of the list left its snapshot", "", false);
            const int i = found->second;
            WriteListRow(out,
                         {node.idx,
                          node.parent,
                          node.folder,
                          r.Bool(i, 1),
                          {r.Text(i, 2), r.Text(i, 3), r.Text(i, 4), r.Text(i, 5), r.Text(i, 6)},
                          r.Int(i, 7)});
        }
        batch.clear();
        batchBytes = 0;
    };
    // A batch closes before a row that would take it past 1 MiB or 1024 rows: rows of 600 KiB and
    // 600 KiB go in two batches. A single row over 1 MiB goes alone, since an empty batch always
    // takes the next row.
    for (const std::size_t position : order) {
        if (!batch.empty() &&
            (batchBytes + sizes[position] > kBatchBytes || batch.size() == kBatchRows)) {
            writeBatch();
        }
        batch.push_back(position);
        batchBytes += sizes[position];
    }
    if (!batch.empty())
        writeBatch();
    return std::move(out).Finish();
}

std::optional<std::string> PgStorage::RenderOnReplica(std::int64_t cat, bool onlyFolders,
                                                      std::int64_t version,
                                                      RenderBudget::Share& share) {
    // With no replica configured, the primary renders.
    if (!replica_)
        return std::nullopt;
    try {
        return replica_->Run([&](PgConnection& c) -> std::optional<std::string> {
            // The version and the items from one snapshot of the replica.
            PgTransaction tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            // The same version formula as FavoriteList; a replica at a lower version than the
            // primary's read may lack a change the user just made, so it is not used.
            const PgResult replicated = c.Query(
                "SELECT c.version + COALESCE((SELECT SUM(a.adds) FROM category_adds a "
                "WHERE a.category = c.idx), 0)::bigint FROM categories c WHERE c.idx = $1",
                {cat});
            if (replicated.Empty() || replicated.Int(0, 0) < version)
                return std::nullopt;  // behind the primary: the user's own change may be missing
            return RenderList(c, cat, onlyFolders, share);
        });
    } catch (const DbError& e) {
        // The primary answers instead; a replica that is down costs the
        // reads nothing but this line.
        WriteDiagnostic(std::string("favorite-server: replica not used: ") + e.what());
        return std::nullopt;
    }
}

std::string PgStorage::Render(std::int64_t cat, bool onlyFolders, std::int64_t version) {
    // Every render is measured before it takes its share, also one that was
    // small the last time: the list may have grown since. Measured on a
    // connection given back before the render waits for its share: a render
    // waiting for room holds none.
    const std::int64_t measured = pool_->Run([&](PgConnection& c) {
        // Measured with largestRow 0, so the batch term is min(listBytes, 1 MiB); RenderList grows
        // the share once it knows the real largest row.
        const PgResult r = onlyFolders ? c.Query("SELECT COALESCE(SUM(" PG_ROW_BYTES
                                                 "), 0)::bigint, COUNT(*) "
                                                 "FROM items i WHERE category = $1 AND is_folder",
                                                 {cat})
                                       : c.Query("SELECT COALESCE(SUM(" PG_ROW_BYTES
                                                 "), 0)::bigint, COUNT(*) "
                                                 "FROM items i WHERE category = $1",
                                                 {cat});
        return RenderBytes(r.Int(0, 0), r.Int(0, 1), 0);
    });
    // Take may wait until enough of the budget is free; no connection is held while it waits.
    RenderBudget::Share share = renders_.Take(static_cast<std::size_t>(measured));
    std::optional<std::string> rendered = RenderOnReplica(cat, onlyFolders, version, share);
    if (!rendered) {
        rendered = pool_->Run([&](PgConnection& c) {
            // The shape and the texts from one snapshot.
            PgTransaction tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            return RenderList(c, cat, onlyFolders, share);
        });
    }
    // Both branches set rendered: the primary's Run returns a string or throws.
    return std::move(*rendered);
}

StoreResult PgStorage::FavoriteList(const std::string& user, std::int64_t cat, bool onlyFolders,
                                    std::shared_ptr<const std::string>& out) {
    // out is null on every answer other than Ok.
    out.reset();
    std::int64_t version = -1;
    const StoreResult owned = pool_->Run([&](PgConnection& c) -> StoreResult {
        // The owner check and the version of the cached rendering in one
        // round trip: another process may have changed the category. The
        // version is the row's plus the adds counted since the category's
        // last other change.
        const PgResult r = c.Query(
            "SELECT c.version + COALESCE((SELECT SUM(a.adds) FROM category_adds a "
            "WHERE a.category = c.idx), 0)::bigint FROM categories c JOIN users u ON u.uid = c.uid "
            "WHERE c.idx = $1 AND u.name = $2",
            {cat, user});
        if (r.Empty()) {
            // Only when the join finds nothing is the second query paid, to tell a missing user
            // from a category that is not theirs.
            if (c.Query("SELECT 1 FROM users WHERE name = $1", {user}).Empty())
                return kNoUser;
            return {StoreCode::NotFound, 0, "no such category"};
        }
        version = r.Int(0, 0);
        return {};
    });
    if (owned.code != StoreCode::Ok)
        return owned;
    // Rendered after the version was read, so at least that new; a change
    // in between only makes the next request render again.
    out = lists_.Get(cat, onlyFolders, version, [&] { return Render(cat, onlyFolders, version); });
    return {};
}

StoreResult PgStorage::FolderNameTaken(const std::string& user, std::int64_t cat,
                                       std::int64_t parent, const std::string& name) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        // No transaction: ownership, folder and name are read separately, so the answer is
        // advisory.
        if (!OwnsCategory(c, *uid, cat))
            return {StoreCode::NotFound, 0, "no such category"};
        // Parent 0 is the top level and always exists.
        if (parent != 0 && !IsFolderOf(c, cat, parent))
            return {StoreCode::NotFound, 0, "no such folder"};
        const bool taken =
            !c.Query(
                  "SELECT 1 FROM items WHERE category = $1 AND parent = $2 AND is_folder "
                  "AND name = $3 LIMIT 1",
                  {cat, parent, name})
                 .Empty();
        return {StoreCode::Ok, taken ? 1 : 0};
    });
}

StoreResult PgStorage::AddItem(const std::string& user, std::int64_t cat, std::int64_t parent,
                               bool folder, const SiteTexts& t) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    // Fits checks against the usage cache before any transaction; an add that passes here may
    // still cross the bound when two adds race, as single adds are not counted under a lock.
    const std::int64_t rowBytes = ListRowBytes(t);
    if (const StoreResult room = Fits(nullptr, user, *uid, cat, rowBytes, true);
        room.code != StoreCode::Ok)
        return room;
    const StoreResult result = pool_->Run([&](PgConnection& c) -> StoreResult {
        // Checked before the add's own transaction: a folder moved deeper
        // at the same moment may take this one a level past the bound.
        if (folder && parent != 0) {
            // Walking from the parent with root -1 gives how many levels the parent already has; a
            // top-level parent gives 1, so the new folder would be at 2.
            const Ancestry up = WalkUp(c, parent, -1);
            if (!up.complete || up.level + 1 > kMaxFolderLevel)
                return kTooDeep;
        }
        // favorite_add_revised_item does the add and the revision in one statement; idx -1 and -2
        // are its answers for a missing category and a missing folder.
        const PgResult added = c.Write(
            "SELECT new_idx, new_revision FROM favorite_add_revised_item($1, $2, $3, $4, $5, $6, "
            "$7, $8, $9)",
            {*uid, cat, parent, folder, t.name, t.url, t.keyword, t.loginId, t.loginPwd});
        const std::int64_t idx = added.Int(0, 0);
        if (idx == -1)
            return {StoreCode::NotFound, 0, "no such category"};
        if (idx == -2)
            return {StoreCode::NotFound, 0, "no such folder"};
        return {StoreCode::Ok, idx, "", added.Int(0, 1)};
    });
    if (result.code == StoreCode::Ok) {
        // The cache adds one item and rowBytes to the category without recounting.
        items_.Added(user, cat, rowBytes);
        Tell(user, result.revision);
    }
    return result;
}

// One pass over all of the user's items gives both the category's and the account's counts and
// byte sizes; the EXISTS column tells an owned empty category (zeros) from one not owned (false).
bool PgStorage::CountUsage(PgConnection& c, std::int64_t uid, std::int64_t cat,
                           ItemUsage& inCategory, ItemUsage& inUser) {
    const PgResult r = c.Query(
        "SELECT COUNT(*) FILTER (WHERE i.category = $1), "
        "COALESCE(SUM(" PG_ROW_BYTES
        ") FILTER (WHERE i.category = $1), 0)::bigint, "
        "COUNT(*), COALESCE(SUM(" PG_ROW_BYTES
        "), 0)::bigint, "
        "EXISTS (SELECT 1 FROM categories WHERE idx = $1 AND uid = $2) "
        "FROM items i WHERE i.category IN (SELECT idx FROM categories WHERE uid = $2)",
        {cat, uid});
    // A category that is not the user's leaves both usages as they were.
    if (!r.Bool(0, 4))
        return false;
    inCategory = {r.Int(0, 0), r.Int(0, 1)};
    inUser = {r.Int(0, 2), r.Int(0, 3)};
    return true;
}

// items_ decides whether its cached usage suffices or a count is needed. Inside a transaction the
// count runs on that connection and sees the transaction's own writes; otherwise it opens its own
// Run.
StoreResult PgStorage::Fits(PgConnection* inside, const std::string& user, std::int64_t uid,
                            std::int64_t cat, std::int64_t rowBytes, bool addsItem,
                            std::int64_t userBytes, bool addsUserItem) {
    return items_.Fits(user, cat, rowBytes, addsItem, userBytes, addsUserItem,
                       [&](std::int64_t category, ItemUsage& inCategory, ItemUsage& inUser) {
                           if (inside != nullptr)
                               return CountUsage(*inside, uid, category, inCategory, inUser);
                           return pool_->Run([&](PgConnection& c) {
                               return CountUsage(c, uid, category, inCategory, inUser);
                           });
                       });
}

StoreResult PgStorage::AddFolder(const std::string& user, std::int64_t cat, std::int64_t parent,
                                 const std::string& name) {
    // A folder is an item with only a name.
    return AddItem(user, cat, parent, true, {name, "", "", "", ""});
}

StoreResult PgStorage::AddSite(const std::string& user, std::int64_t cat, std::int64_t parent,
                               const SiteTexts& texts) {
    return AddItem(user, cat, parent, false, texts);
}

StoreResult PgStorage::AddBulk(const std::string& user, std::int64_t cat,
                               const std::vector<BulkEntry>& entries,
                               std::vector<std::int64_t>& indexes) {
    indexes.clear();
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    // Both are computed once from the entries, outside Run, since restarts do not change them.
    const ItemUsage added = BulkUsage(entries);
    const std::map<std::int64_t, int> parents = BulkParents(entries);
    const StoreResult result = pool_->Run([&](PgConnection& c) -> StoreResult {
        indexes.clear();  // a run again after a collision starts afresh
        PgTransaction tx(c);
        const std::int64_t revision = NextRevision(c, *uid);
        // Locked as a move is, not shared as single adds are: the counts
        // below must hold until the commit, so the bounds hold exactly.
        if (!LockCategory(c, *uid, cat))
            return {StoreCode::NotFound, 0, "no such category"};
        // For each parent, depth is how many folder levels the entries nest below it; depth 0
        // places no folders there, so no walk is needed.
        for (const auto& [parent, depth] : parents) {
            if (parent != 0 && !IsFolderOf(c, cat, parent))
                return {StoreCode::NotFound, 0, "no such folder"};
            if (depth > 0) {
                const Ancestry up = parent == 0 ? Ancestry{} : WalkUp(c, parent, -1);
                if (!up.complete || up.level + depth > kMaxFolderLevel)
                    return kTooDeep;
            }
        }
        ItemUsage inCategory, inUser;
        // The result is ignored: the category lock above already showed the category is the
        // user's.
        CountUsage(c, *uid, cat, inCategory, inUser);
        if (const StoreResult room =
                CheckUsageOfMany(inCategory, limits_.perCategory, limits_.bytesPerCategory, added);
            room.code != StoreCode::Ok)
            return room;
        if (const StoreResult room =
                CheckUsageOfMany(inUser, limits_.perUser, limits_.bytesPerUser, added);
            room.code != StoreCode::Ok)
            return room;
        // The content revision is set before the rows go in; all of it commits together or not at
        // all.
        c.Query("UPDATE categories SET content_revision = $2 WHERE idx = $1", {cat, revision});
        InsertBulk(c, cat, revision, entries, indexes);
        tx.Commit();
        return {StoreCode::Ok, 0, "", revision};
    });
    if (result.code == StoreCode::Ok) {
        // The cached usage is dropped instead of adjusted, so the next Fits counts again.
        items_.Forget(user);
        Tell(user, result.revision);
    } else {
        // Indexes from a run that did not commit would name rows that do not exist.
        indexes.clear();
    }
    return result;
}

void PgStorage::InsertBulk(PgConnection& c, std::int64_t cat, std::int64_t revision,
                           const std::vector<BulkEntry>& entries,
                           std::vector<std::int64_t>& indexes) {
    // The indexes and the places are taken from their sequences first, so
    // each entry's folder is known before any row is sent and the whole
    // bulk goes as one statement. Ascending in the body's order: every
    // entry lands at the end of its folder after the ones before it, and
    // the indexes answer in order as single adds' would.
    const PgResult taken = c.Query(
        "SELECT nextval(pg_get_serial_sequence('items', 'idx')), nextval('item_order') "
        "FROM generate_series(1, $1::bigint)",
        {static_cast<std::int64_t>(entries.size())});
    const std::size_t count = entries.size();
    std::vector<std::int64_t> sortNos(count);
    indexes.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        indexes[i] = taken.Int(static_cast<int>(i), 0);
        sortNos[i] = taken.Int(static_cast<int>(i), 1);
    }
    // generate_series rows need not draw the sequences in row order; sorting makes both lists
    // ascend in entry order.
    std::sort(indexes.begin(), indexes.end());
    std::sort(sortNos.begin(), sortNos.end());
    std::vector<std::int64_t> parents(count);
    std::vector<bool> folders(count);
    std::vector<std::string_view> names(count), urls(count), keywords(count), loginIds(count),
        loginPwds(count);
    for (std::size_t i = 0; i < count; ++i) {
        const BulkEntry& entry = entries[i];
        // parentEntry counts entries from 1; 0 means the entry goes under an existing item. An
        // entry with parentEntry 1 lands under the first entry's new index, indexes[0].
        parents[i] = entry.parentEntry == 0 ? entry.parentIndex : indexes[entry.parentEntry - 1];
        folders[i] = entry.folder;
        names[i] = entry.texts.name;
        urls[i] = entry.texts.url;
        keywords[i] = entry.texts.keyword;
        loginIds[i] = entry.texts.loginId;
        loginPwds[i] = entry.texts.loginPwd;
    }
    // expanded is set from folder, so new folders come in open.
    c.Query(
        "INSERT INTO items (idx, category, parent, sortno, is_folder, expanded, name, url, "
        "keyword, login_id, login_pwd, revision) "
        "SELECT e.idx, $1, e.parent, e.sortno, e.folder, e.folder, e.name, e.url, e.keyword, "
        "e.login_id, e.login_pwd, $2 "
        "FROM unnest($3::bigint[], $4::bigint[], $5::bigint[], $6::boolean[], $7::text[], "
        "$8::text[], $9::text[], $10::text[], $11::text[]) "
        "AS e(idx, parent, sortno, folder, name, url, keyword, login_id, login_pwd)",
        {cat, revision, PgParam::Array(indexes), PgParam::Array(parents), PgParam::Array(sortNos),
         PgParam::Array(folders), PgParam::Array(names), PgParam::Array(urls),
         PgParam::Array(keywords), PgParam::Array(loginIds), PgParam::Array(loginPwds)});
}

StoreResult PgStorage::EditSite(const std::string& user, std::int64_t idx, std::int64_t cat,
                                std::int64_t parent, const SiteTexts& t, ChangeBase base) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    const std::int64_t rowBytes = ListRowBytes(t);
    bool movedCategory = false;
    std::int64_t grows = 0;
    const StoreResult result = pool_->Run([&](PgConnection& c) -> StoreResult {
        // A folder is not a site: editing one by this method answers not found.
        const StoreResult noSite{StoreCode::NotFound, 0, "no such site"};
        PgTransaction tx(c);
        const std::int64_t revision = NextRevision(c, *uid);
        const auto seen = FindItem(c, *uid, idx);
        if (!seen || seen->folder)
            return noSite;
        // Both categories, in index order so two servers cannot wait on each
        // other.
        const std::int64_t first = std::min(seen->category, cat);
        const std::int64_t second = std::max(seen->category, cat);
        const bool firstLocked = LockCategory(c, *uid, first);
        // When both categories are one, it is locked once, and both flags take that one answer.
        const bool secondLocked = second == first ? firstLocked : LockCategory(c, *uid, second);
        const bool sourceLocked = seen->category == first ? firstLocked : secondLocked;
        const bool targetLocked = cat == first ? firstLocked : secondLocked;
        // A failed lock on the item's own category means it moved or vanished after the first
        // read, so the operation starts over; a failed lock on the target answers no such category
        // after the item checks.
        if (!sourceLocked)
            ChangedMeanwhile();
        const auto item = FindItem(c, *uid, idx);
        if (item && item->category != seen->category)
            ChangedMeanwhile();
        if (!item || item->folder)
            return noSite;
        if (ItemIsNewer(c, idx, base))
            return kChangedElsewhere;
        if (!targetLocked)
            return {StoreCode::NotFound, 0, "no such category"};
        if (parent != 0 && !IsFolderOf(c, cat, parent))
            return {StoreCode::NotFound, 0, "no such folder"};
        // Into another category the site counts there as an add would, but
        // its user keeps the same number of items; in its own category, only
        // what its texts grow by counts.
        const std::int64_t oldBytes =
            c.Query("SELECT " PG_ROW_BYTES " FROM items i WHERE i.idx = $1", {idx}).Int(0, 0);
        grows = rowBytes - oldBytes;
        // Into another category the target counts a whole new row and one more item, while the
        // account grows by grows and keeps its item count; in place, only the 30 bytes count,
        // against both.
        const StoreResult room = item->category != cat
                                     ? Fits(&c, user, *uid, cat, rowBytes, true, grows, false)
                                     : Fits(&c, user, *uid, cat, grows, false);
        if (room.code != StoreCode::Ok)
            return room;
        c.Query(
            "UPDATE items SET name = $1, url = $2, keyword = $3, login_id = $4, "
            "login_pwd = $5 WHERE idx = $6",
            {t.name, t.url, t.keyword, t.loginId, t.loginPwd, idx});
        ItemChanged(c, idx, item->category, revision);
        // For an edit in place this repeats what ItemChanged set on the same category.
        c.Query("UPDATE categories SET content_revision = $2 WHERE idx = $1", {cat, revision});
        // The editor may file the site under another folder or category: it
        // then goes to the end there, numbered as an add would be; otherwise
        // it keeps its place.
        if (item->category != cat || item->parent != parent) {
            // nextval('item_order') puts the site after everything numbered so far, at the end of
            // its new folder.
            c.Query(
                "UPDATE items SET category = $1, parent = $2, sortno = nextval('item_order') "
                "WHERE idx = $3",
                {cat, parent, idx});
        }
        tx.Commit();
        // Set only on a committed edit, so a failed one forgets nothing.
        movedCategory = item->category != cat;
        return {StoreCode::Ok, 0, "", revision};
    });
    if (result.code == StoreCode::Ok)
        Tell(user, result.revision);
    // Followed as a rename's growth is: uncounted, edits in a loop grew a
    // category far past its bound between two full counts.
    if (movedCategory)
        items_.Forget(user);
    else if (result.code == StoreCode::Ok && grows != 0)
        items_.Added(user, cat, grows, 0);
    // Only a committed edit with changed size or a move touches the cache; a refused one leaves it
    // as it was.
    return result;
}

StoreResult PgStorage::Rename(const std::string& user, std::int64_t idx, const std::string& name,
                              ChangeBase base) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    std::int64_t category = 0, grows = 0;
    const StoreResult result = pool_->Run([&](PgConnection& c) -> StoreResult {
        PgTransaction tx(c);
        const std::int64_t revision = NextRevision(c, *uid);
        const auto item = LockItem(c, *uid, idx);
        if (!item)
            return {StoreCode::NotFound, 0, "no such item"};
        if (ItemIsNewer(c, idx, base))
            return kChangedElsewhere;
        category = item->category;
        // The difference in bytes of the name alone, e.g. "abc" to "abcdef" grows by 3; a shorter
        // name gives a negative growth that Fits accepts.
        grows = static_cast<std::int64_t>(name.size()) -
                c.Query("SELECT octet_length(name) FROM items WHERE idx = $1", {idx}).Int(0, 0);
        if (const StoreResult room = Fits(&c, user, *uid, item->category, grows, false);
            room.code != StoreCode::Ok) {
            return room;
        }
        c.Query("UPDATE items SET name = $1 WHERE idx = $2", {name, idx});
        ItemChanged(c, idx, item->category, revision);
        tx.Commit();
        return {StoreCode::Ok, 0, "", revision};
    });
    if (result.code == StoreCode::Ok)
        Tell(user, result.revision);
    // Followed as an add's are, so this process sees a category grow by
    // renames at once (other processes at their next count); counting again
    // instead would cost a count at every add after a rename in a loop.
    if (result.code == StoreCode::Ok && grows != 0)
        items_.Added(user, category, grows, 0);
    return result;
}

StoreResult PgStorage::Remove(const std::string& user, std::int64_t cat, std::int64_t idx,
                              ChangeBase base) {
    // ChangeItemIn locks the given category and requires the item there before this lambda runs.
    const StoreResult result = ChangeItemIn(
        user, cat, idx, base,
        [&](PgConnection& c, PgTransaction& tx, std::int64_t, const Item&,
            std::int64_t revision) -> StoreResult {
            // UNION, not UNION ALL: a damaged tree with a loop still ends. A
            // folder's content is always in its category: naming it lets each
            // step use the index by parent instead of reading every item.
            c.Query(
                "WITH RECURSIVE subtree(idx) AS (SELECT $1::bigint UNION "
                "SELECT items.idx FROM items JOIN subtree "
                "ON items.category = $2 AND items.parent = subtree.idx) "
                "DELETE FROM items WHERE idx IN (SELECT idx FROM subtree)",
                {idx, cat});
            c.Query("UPDATE categories SET content_revision = $2 WHERE idx = $1", {cat, revision});
            tx.Commit();
            Tell(user, revision);
            return {StoreCode::Ok, 0, "", revision};
        });
    // The cache is dropped whatever the outcome, since the removed count of a subtree is not known
    // here.
    items_.Forget(user);
    return result;
}

template <typename Rule>
StoreResult PgStorage::ChangePlace(const std::string& user, std::int64_t cat, std::int64_t idx,
                                   const ChangeBase& base, const Rule& rule) {
    return ChangeItemIn(user, cat, idx, base,
                        [&](PgConnection& c, PgTransaction& tx, std::int64_t uid, const Item& item,
                            std::int64_t revision) -> StoreResult {
                            // The rule reads and writes through tree on this transaction; any
                            // error code is returned without commit.
                            UserTree tree(c, uid);
                            StoreResult result = rule(tree, item);
                            if (result.code != StoreCode::Ok)
                                return result;
                            if (!tree.Wrote()) {
                                // Already in place: rolled back, revision
                                // and all; under the user's lock the one
                                // before is still the account's.
                                result.revision = revision - 1;
                                return result;
                            }
                            ItemChanged(c, idx, cat, revision);
                            tx.Commit();
                            Tell(user, revision);
                            result.revision = revision;
                            return result;
                        });
}

StoreResult PgStorage::Move(const std::string& user, std::int64_t cat, std::int64_t idx,
                            std::int64_t pos, ChangeBase base) {
    return ChangePlace(user, cat, idx, base, [&](UserTree& tree, const Item& item) {
        return MoveItem(tree, cat, item, pos);
    });
}

// The item $1 of category $2 and everything below it. A folder's content is
// always in its category (see Remove); UNION ends a damaged tree's loop.
#define PG_SUBTREE                                             \
    "WITH RECURSIVE subtree(idx) AS (SELECT $1::bigint UNION " \
    "SELECT items.idx FROM items JOIN subtree "                \
    "ON items.category = $2 AND items.parent = subtree.idx) "

// Only a move across categories takes the path below; within one category it is a Move.
StoreResult PgStorage::MoveToCategory(const std::string& user, std::int64_t cat, std::int64_t idx,
                                      std::int64_t to, std::int64_t pos, ChangeBase base) {
    if (to == cat)
        return Move(user, cat, idx, pos, base);
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    const StoreResult result = pool_->Run([&](PgConnection& c) -> StoreResult {
        PgTransaction tx(c);
        // The user's lock first, as every change of the account takes it.
        const std::int64_t revision = NextRevision(c, *uid);
        // Both categories, in index order so two servers cannot wait on each
        // other.
        const bool firstLocked = LockCategory(c, *uid, std::min(cat, to));
        const bool secondLocked = LockCategory(c, *uid, std::max(cat, to));
        const bool sourceLocked = cat < to ? firstLocked : secondLocked;
        const bool targetLocked = cat < to ? secondLocked : firstLocked;
        // A failed source lock reads as no item here, without starting over.
        const auto item = sourceLocked ? FindItem(c, *uid, idx) : std::nullopt;
        if (!item || item->category != cat)
            return kNoItem;
        if (ItemIsNewer(c, idx, base))
            return kChangedElsewhere;
        if (!targetLocked)
            return {StoreCode::NotFound, 0, "no such category"};
        // The item and everything below it within the source category, counted before anything
        // changes.
        const PgResult counted = c.Query(
            PG_SUBTREE "SELECT COUNT(*), COALESCE(SUM(" PG_ROW_BYTES
                       "), 0)::bigint FROM items i WHERE i.idx IN (SELECT idx FROM subtree)",
            {idx, cat});
        const ItemUsage moving{counted.Int(0, 0), counted.Int(0, 1)};
        const PgResult there = c.Query("SELECT COUNT(*), COALESCE(SUM(" PG_ROW_BYTES
                                       "), 0)::bigint FROM items i WHERE i.category = $1",
                                       {to});
        // Only the target's bounds are checked: the account's totals do not change when items
        // change category.
        if (const StoreResult room =
                CheckMoveIn({there.Int(0, 0), there.Int(0, 1)}, items_.Limits(), moving);
            room.code != StoreCode::Ok) {
            return room;
        }
        UserTree tree(c, *uid);
        // MoveItemInto places the item in the target and calls the callback to move the whole
        // subtree to the target, so the item's folder contents follow it.
        const StoreResult placed = MoveItemInto(tree, to, *item, pos, [&] {
            c.Query(PG_SUBTREE
                    "UPDATE items SET category = $3 WHERE idx IN (SELECT idx FROM subtree)",
                    {idx, cat, to});
        });
        if (placed.code != StoreCode::Ok)
            return placed;
        // Marks the item and the source category; the next line marks the target category, so both
        // lists render again.
        ItemChanged(c, idx, cat, revision);
        c.Query("UPDATE categories SET content_revision = $2 WHERE idx = $1", {to, revision});
        tx.Commit();
        return {StoreCode::Ok, 0, "", revision};
    });
    if (result.code == StoreCode::Ok)
        Tell(user, result.revision);
    // Both categories' cached usages are stale after a move, so the user's cache is dropped
    // whatever the outcome.
    items_.Forget(user);
    return result;
}

StoreResult PgStorage::SetPosition(const std::string& user, std::int64_t cat, std::int64_t idx,
                                   std::int64_t pos, ChangeBase base) {
    return ChangePlace(user, cat, idx, base, [&](UserTree& tree, const Item& item) {
        return SetItemPosition(tree, cat, item, pos);
    });
}

StoreResult PgStorage::SetFolderExpanded(const std::string& user, std::int64_t idx, bool expanded) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        // No revision is drawn and no follower told; only the folder's lock is taken, through
        // LockItem.
        PgTransaction tx(c);
        const auto item = LockItem(c, *uid, idx);
        if (!item || !item->folder)
            return {StoreCode::NotFound, 0, "no such folder"};
        c.Query("UPDATE items SET expanded = $1 WHERE idx = $2", {expanded, idx});
        tx.Commit();
        return {};
    });
}

}  // namespace fav::server

namespace fav::server {

// Takes the pool's and caches' figures one by one; they are not from one instant.
StoreFigures PgStorage::Figures() {
    StoreFigures figures;
    figures.backend = "postgresql";
    const PgPool::Figures pool = pool_->Now();
    figures.connectionsMax = pool.size;
    figures.connectionsOpen = pool.open;
    figures.connectionsIdle = pool.idle;
    figures.connectionsWaiting = pool.waiting;
    figures.cachedCategories = lists_.size();
    figures.renderWaiters = lists_.waiting();
    figures.renderBudget = true;
    figures.renderBytes = renders_.used();
    figures.renderLimit = renders_.limit();
    figures.rendersWaiting = renders_.waiting();
    return figures;
}

void PgStorage::Ping() {
    // A round trip on a pooled connection; a failure comes back as whatever Run throws.
    pool_->Run([](PgConnection& c) {
        c.Query("SELECT 1");
        return 0;
    });
}

}  // namespace fav::server
