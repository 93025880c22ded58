#include "server/storage/postgresql/pg_storage.h"

#include <algorithm>
#include <cstdio>

#include "server/lists/list_render.h"
#include "server/log/diagnostic.h"

namespace fav::server {
namespace {

constexpr std::size_t kMaxCachedCategories = 1024;

// Thrown inside a transaction to have PgPool::Run start the operation over:
// what it read before taking its lock changed under it.
[[noreturn]] void ChangedMeanwhile() {
    throw PgFailure("the item changed meanwhile", "40001", false);
}

const StoreResult kNoUser{StoreCode::NoUser, 0, "no such id"};

// What an item adds to its category's list (ListRowBytes of its texts).
#define PG_ROW_BYTES                                                           \
    "(octet_length(i.name) + octet_length(i.url) + octet_length(i.keyword) + " \
    "octet_length(i.login_id) + octet_length(i.login_pwd) + 64)"
static_assert(kListRowOverhead == 64);
const StoreResult kNoItem{StoreCode::NotFound, 0, "no such item"};

}  // namespace

PgStorage::PgStorage(std::shared_ptr<PgPool> pool, std::shared_ptr<PgPool> replica,
                     ItemLimits limits)
    : pool_(std::move(pool)), replica_(std::move(replica)), items_(limits) {}

std::optional<std::int64_t> PgStorage::UserKey(const std::string& user) {
    {
        std::lock_guard lock(mutex_);
        if (const auto it = userKeys_.find(user); it != userKeys_.end())
            return it->second;
    }
    const auto uid = pool_->Run([&](PgConnection& c) -> std::optional<std::int64_t> {
        const PgResult r = c.Query("SELECT uid FROM users WHERE name = $1", {user});
        if (r.Empty())
            return std::nullopt;
        return r.Int(0, 0);
    });
    if (uid) {
        std::lock_guard lock(mutex_);
        userKeys_.emplace(user, *uid);  // users are never removed
    }
    return uid;
}

bool PgStorage::LockCategory(PgConnection& c, std::int64_t uid, std::int64_t cat) {
    return c.Query("SELECT favorite_lock_category($1, $2)", {uid, cat}).Bool(0, 0);
}

bool PgStorage::OwnsCategory(PgConnection& c, std::int64_t uid, std::int64_t cat) {
    return !c.Query("SELECT 1 FROM categories WHERE idx = $1 AND uid = $2", {cat, uid}).Empty();
}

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

std::optional<PgStorage::Item> PgStorage::LockedItemIn(PgConnection& c, std::int64_t uid,
                                                       std::int64_t cat, std::int64_t idx) {
    if (!LockCategory(c, uid, cat))
        return std::nullopt;
    auto item = FindItem(c, uid, idx);
    if (!item || item->category != cat)
        return std::nullopt;
    return item;
}

template <typename Change>
StoreResult PgStorage::ChangeItemIn(const std::string& user, std::int64_t cat, std::int64_t idx,
                                    const Change& change) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        PgTransaction tx(c);
        const auto item = LockedItemIn(c, *uid, cat, idx);
        if (!item)
            return kNoItem;
        return change(c, tx, *uid, *item);
    });
}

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
    up.complete = up.level < kMaxWalkSteps;
    return up;
}

bool PgStorage::IsFolderOf(PgConnection& c, std::int64_t cat, std::int64_t folder) {
    return !c.Query("SELECT 1 FROM items WHERE idx = $1 AND category = $2 AND is_folder",
                    {folder, cat})
                .Empty();
}

class PgStorage::UserTree final {
public:
    UserTree(PgConnection& c, std::int64_t uid) : c_(c), uid_(uid) {}

    std::optional<Item> Find(std::int64_t idx) { return FindItem(c_, uid_, idx); }

    Ancestry Walk(std::int64_t idx, std::int64_t root) { return WalkUp(c_, idx, root); }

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
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        // One statement, so one transaction; the unique name decides a race
        // between two servers.
        const PgResult r = c.Write(
            "INSERT INTO users (name, pwd_salt, pwd_hash, pwd_iterations) "
            "VALUES ($1, $2, $3, $4) ON CONFLICT (name) DO NOTHING RETURNING uid",
            {user, PgParam::Bytes(password.salt), PgParam::Bytes(password.hash),
             password.iterations});
        if (r.Empty())
            return {StoreCode::Exists, 0, "id taken"};
        return {};
    });
}

std::optional<PasswordRecord> PgStorage::PasswordOf(const std::string& user) {
    return pool_->Run([&](PgConnection& c) -> std::optional<PasswordRecord> {
        const PgResult r =
            c.Query("SELECT pwd_salt, pwd_hash, pwd_iterations FROM users WHERE name = $1", {user});
        if (r.Empty())
            return std::nullopt;
        return PasswordRecord{r.Bytes(0, 0), r.Bytes(0, 1), static_cast<int>(r.Int(0, 2))};
    });
}

// ---- categories -----------------------------------------------------------

StoreResult PgStorage::ListCategories(const std::string& user, std::vector<CategoryRow>& out) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        const PgResult r =
            c.Query("SELECT idx, name FROM categories WHERE uid = $1 ORDER BY idx", {*uid});
        out.clear();
        for (int i = 0; i < r.Rows(); ++i)
            out.push_back({r.Int(i, 0), std::string(r.Text(i, 1))});
        return {};
    });
}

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
        // The user's row lock puts the limit and the name check of two
        // servers in a line.
        c.Query("SELECT 1 FROM users WHERE uid = $1 FOR UPDATE", {*uid});
        if (c.Query("SELECT COUNT(*) FROM categories WHERE uid = $1", {*uid}).Int(0, 0) >=
            kMaxCategories) {
            return {StoreCode::LimitReached, 0, "category limit reached"};
        }
        if (!c.Query("SELECT 1 FROM categories WHERE uid = $1 AND name = $2", {*uid, name})
                 .Empty()) {
            return {StoreCode::Exists, 0, "category name taken"};
        }
        const std::int64_t idx =
            c.Query("INSERT INTO categories (uid, name) VALUES ($1, $2) RETURNING idx",
                    {*uid, name})
                .Int(0, 0);
        tx.Commit();
        return {StoreCode::Ok, idx};
    });
}

StoreResult PgStorage::RenameCategory(const std::string& user, std::int64_t cat,
                                      const std::string& name) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        PgTransaction tx(c);
        c.Query("SELECT 1 FROM users WHERE uid = $1 FOR UPDATE", {*uid});
        if (!OwnsCategory(c, *uid, cat))
            return {StoreCode::NotFound, 0, "no such category"};
        if (!c.Query("SELECT 1 FROM categories WHERE uid = $1 AND name = $2 AND idx <> $3",
                     {*uid, name, cat})
                 .Empty()) {
            return {StoreCode::Exists, 0, "category name taken"};
        }
        c.Query("UPDATE categories SET name = $1 WHERE idx = $2", {name, cat});
        tx.Commit();
        return {};
    });
}

StoreResult PgStorage::RemoveCategory(const std::string& user, std::int64_t cat) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    const StoreResult result = pool_->Run([&](PgConnection& c) -> StoreResult {
        // One statement, so one transaction; the items go with it (ON DELETE
        // CASCADE).
        if (c.Write("DELETE FROM categories WHERE idx = $1 AND uid = $2 RETURNING idx", {cat, *uid})
                .Empty()) {
            return {StoreCode::NotFound, 0, "no such category"};
        }
        return {};
    });
    items_.Forget(user);
    std::lock_guard lock(mutex_);
    cache_.erase(cat);
    return result;
}

// ---- favourites -----------------------------------------------------------

std::string PgStorage::RenderList(PgConnection& c, std::int64_t cat, bool onlyFolders) {
    const PgResult r =
        onlyFolders ? c.Query(
                          "SELECT idx, parent, is_folder, expanded, name, url, keyword, login_id, "
                          "login_pwd FROM items WHERE category = $1 AND is_folder "
                          "ORDER BY sortno, idx",
                          {cat})
                    : c.Query(
                          "SELECT idx, parent, is_folder, expanded, name, url, keyword, login_id, "
                          "login_pwd FROM items WHERE category = $1 ORDER BY sortno, idx",
                          {cat});
    std::vector<ListRow> rows(static_cast<std::size_t>(r.Rows()));
    for (int i = 0; i < r.Rows(); ++i) {
        ListRow& row = rows[static_cast<std::size_t>(i)];
        row.idx = r.Int(i, 0);
        row.parent = r.Int(i, 1);
        row.folder = r.Bool(i, 2);
        row.expanded = r.Bool(i, 3);
        for (int t = 0; t < 5; ++t)
            row.texts[t] = r.Text(i, 4 + t);
    }
    return RenderFavoriteList(rows);
}

std::optional<std::string> PgStorage::RenderOnReplica(std::int64_t cat, bool onlyFolders,
                                                      std::int64_t version) {
    if (!replica_)
        return std::nullopt;
    try {
        return replica_->Run([&](PgConnection& c) -> std::optional<std::string> {
            // The version and the items from one snapshot of the replica.
            PgTransaction tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            const PgResult replicated = c.Query(
                "SELECT c.version + COALESCE((SELECT SUM(a.adds) FROM category_adds a "
                "WHERE a.category = c.idx), 0)::bigint FROM categories c WHERE c.idx = $1",
                {cat});
            if (replicated.Empty() || replicated.Int(0, 0) < version)
                return std::nullopt;  // behind the primary: the user's own change may be missing
            return RenderList(c, cat, onlyFolders);
        });
    } catch (const DbError& e) {
        // The primary answers instead; a replica that is down costs the
        // reads nothing but this line.
        WriteDiagnostic(std::string("favorite-server: replica not used: ") + e.what());
        return std::nullopt;
    }
}

StoreResult PgStorage::FavoriteList(const std::string& user, std::int64_t cat, bool onlyFolders,
                                    std::shared_ptr<const std::string>& out) {
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        // The owner check and the version of the cached rendering in one
        // round trip: another process may have changed the category. The
        // version is the row's plus the adds counted since the category's
        // last other change.
        const PgResult owned = c.Query(
            "SELECT c.version + COALESCE((SELECT SUM(a.adds) FROM category_adds a "
            "WHERE a.category = c.idx), 0)::bigint FROM categories c JOIN users u ON u.uid = c.uid "
            "WHERE c.idx = $1 AND u.name = $2",
            {cat, user});
        if (owned.Empty()) {
            if (c.Query("SELECT 1 FROM users WHERE name = $1", {user}).Empty())
                return kNoUser;
            return {StoreCode::NotFound, 0, "no such category"};
        }
        const std::int64_t version = owned.Int(0, 0);
        {
            std::lock_guard lock(mutex_);
            const auto it = cache_.find(cat);
            if (it != cache_.end() && it->second.version == version) {
                const auto& slot = onlyFolders ? it->second.folders : it->second.full;
                if (slot) {
                    out = slot;
                    return {};
                }
            }
        }
        // Read after the version, so the rendering is at least that new; a
        // change in between only makes the next request render again.
        std::optional<std::string> rendered = RenderOnReplica(cat, onlyFolders, version);
        if (!rendered)
            rendered = RenderList(c, cat, onlyFolders);
        out = std::make_shared<const std::string>(std::move(*rendered));
        std::lock_guard lock(mutex_);
        if (cache_.size() >= kMaxCachedCategories && cache_.find(cat) == cache_.end())
            cache_.clear();
        CachedList& cached = cache_[cat];
        if (cached.version < version)
            cached = CachedList{version, nullptr, nullptr};
        if (cached.version == version)
            (onlyFolders ? cached.folders : cached.full) = out;
        return {};
    });
}

StoreResult PgStorage::FolderNameTaken(const std::string& user, std::int64_t cat,
                                       std::int64_t parent, const std::string& name) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        if (!OwnsCategory(c, *uid, cat))
            return {StoreCode::NotFound, 0, "no such category"};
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
    const std::int64_t rowBytes = ListRowBytes(t);
    if (const StoreResult room = Fits(nullptr, user, *uid, cat, rowBytes, true);
        room.code != StoreCode::Ok)
        return room;
    const StoreResult result = pool_->Run([&](PgConnection& c) -> StoreResult {
        // Checked before the add's own transaction: a folder moved deeper
        // at the same moment may take this one a level past the bound.
        if (folder && parent != 0) {
            const Ancestry up = WalkUp(c, parent, -1);
            if (!up.complete || up.level + 1 > kMaxFolderLevel)
                return kTooDeep;
        }
        const std::int64_t idx =
            c.Write("SELECT favorite_add_item($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                    {*uid, cat, parent, folder, t.name, t.url, t.keyword, t.loginId, t.loginPwd})
                .Int(0, 0);
        if (idx == -1)
            return {StoreCode::NotFound, 0, "no such category"};
        if (idx == -2)
            return {StoreCode::NotFound, 0, "no such folder"};
        return {StoreCode::Ok, idx};
    });
    if (result.code == StoreCode::Ok)
        items_.Added(user, cat, rowBytes);
    return result;
}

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
    if (!r.Bool(0, 4))
        return false;
    inCategory = {r.Int(0, 0), r.Int(0, 1)};
    inUser = {r.Int(0, 2), r.Int(0, 3)};
    return true;
}

StoreResult PgStorage::Fits(PgConnection* inside, const std::string& user, std::int64_t uid,
                            std::int64_t cat, std::int64_t rowBytes, bool addsItem) {
    return items_.Fits(user, cat, rowBytes, addsItem,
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
    return AddItem(user, cat, parent, true, {name, "", "", "", ""});
}

StoreResult PgStorage::AddSite(const std::string& user, std::int64_t cat, std::int64_t parent,
                               const SiteTexts& texts) {
    return AddItem(user, cat, parent, false, texts);
}

StoreResult PgStorage::EditSite(const std::string& user, std::int64_t idx, std::int64_t cat,
                                std::int64_t parent, const SiteTexts& t) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    const std::int64_t rowBytes = ListRowBytes(t);
    bool movedCategory = false;
    const StoreResult result = pool_->Run([&](PgConnection& c) -> StoreResult {
        const StoreResult noSite{StoreCode::NotFound, 0, "no such site"};
        PgTransaction tx(c);
        const auto seen = FindItem(c, *uid, idx);
        if (!seen || seen->folder)
            return noSite;
        // Both categories, in index order so two servers cannot wait on each
        // other.
        const std::int64_t first = std::min(seen->category, cat);
        const std::int64_t second = std::max(seen->category, cat);
        const bool firstLocked = LockCategory(c, *uid, first);
        const bool secondLocked = second == first ? firstLocked : LockCategory(c, *uid, second);
        const bool sourceLocked = seen->category == first ? firstLocked : secondLocked;
        const bool targetLocked = cat == first ? firstLocked : secondLocked;
        if (!sourceLocked)
            ChangedMeanwhile();
        const auto item = FindItem(c, *uid, idx);
        if (item && item->category != seen->category)
            ChangedMeanwhile();
        if (!item || item->folder)
            return noSite;
        if (!targetLocked)
            return {StoreCode::NotFound, 0, "no such category"};
        if (parent != 0 && !IsFolderOf(c, cat, parent))
            return {StoreCode::NotFound, 0, "no such folder"};
        // Into another category the site counts there as an add would; in
        // its own, only what its texts grow by.
        const std::int64_t oldBytes =
            c.Query("SELECT " PG_ROW_BYTES " FROM items i WHERE i.idx = $1", {idx}).Int(0, 0);
        const StoreResult room = item->category != cat
                                     ? Fits(&c, user, *uid, cat, rowBytes, true)
                                     : Fits(&c, user, *uid, cat, rowBytes - oldBytes, false);
        if (room.code != StoreCode::Ok)
            return room;
        c.Query(
            "UPDATE items SET name = $1, url = $2, keyword = $3, login_id = $4, "
            "login_pwd = $5 WHERE idx = $6",
            {t.name, t.url, t.keyword, t.loginId, t.loginPwd, idx});
        // The editor may file the site under another folder or category: it
        // then goes to the end there, numbered as an add would be; otherwise
        // it keeps its place.
        if (item->category != cat || item->parent != parent) {
            c.Query(
                "UPDATE items SET category = $1, parent = $2, sortno = nextval('item_order') "
                "WHERE idx = $3",
                {cat, parent, idx});
        }
        tx.Commit();
        movedCategory = item->category != cat;
        return {};
    });
    if (movedCategory)
        items_.Forget(user);
    return result;
}

StoreResult PgStorage::Rename(const std::string& user, std::int64_t idx, const std::string& name) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    const StoreResult result = pool_->Run([&](PgConnection& c) -> StoreResult {
        PgTransaction tx(c);
        const auto item = LockItem(c, *uid, idx);
        if (!item)
            return {StoreCode::NotFound, 0, "no such item"};
        const std::int64_t grows =
            static_cast<std::int64_t>(name.size()) -
            c.Query("SELECT octet_length(name) FROM items WHERE idx = $1", {idx}).Int(0, 0);
        if (const StoreResult room = Fits(&c, user, *uid, item->category, grows, false);
            room.code != StoreCode::Ok) {
            return room;
        }
        c.Query("UPDATE items SET name = $1 WHERE idx = $2", {name, idx});
        tx.Commit();
        return {};
    });
    // The bytes a rename adds are not followed: the counts are taken again
    // within ItemCounter's refresh time anyway, and a rename in a loop
    // would otherwise cost a count at every add.
    return result;
}

StoreResult PgStorage::Remove(const std::string& user, std::int64_t cat, std::int64_t idx) {
    const StoreResult result = ChangeItemIn(
        user, cat, idx,
        [&](PgConnection& c, PgTransaction& tx, std::int64_t, const Item&) -> StoreResult {
            // UNION, not UNION ALL: a damaged tree with a loop still ends. A
            // folder's content is always in its category: naming it lets each
            // step use the index by parent instead of reading every item.
            c.Query(
                "WITH RECURSIVE subtree(idx) AS (SELECT $1::bigint UNION "
                "SELECT items.idx FROM items JOIN subtree "
                "ON items.category = $2 AND items.parent = subtree.idx) "
                "DELETE FROM items WHERE idx IN (SELECT idx FROM subtree)",
                {idx, cat});
            tx.Commit();
            return {};
        });
    items_.Forget(user);
    return result;
}

template <typename Rule>
StoreResult PgStorage::ChangePlace(const std::string& user, std::int64_t cat, std::int64_t idx,
                                   const Rule& rule) {
    return ChangeItemIn(
        user, cat, idx,
        [&](PgConnection& c, PgTransaction& tx, std::int64_t uid, const Item& item) -> StoreResult {
            UserTree tree(c, uid);
            const StoreResult result = rule(tree, item);
            if (result.code == StoreCode::Ok && tree.Wrote())
                tx.Commit();
            return result;
        });
}

StoreResult PgStorage::Move(const std::string& user, std::int64_t cat, std::int64_t idx,
                            std::int64_t pos) {
    return ChangePlace(user, cat, idx, [&](UserTree& tree, const Item& item) {
        return MoveItem(tree, cat, item, pos);
    });
}

StoreResult PgStorage::SetPosition(const std::string& user, std::int64_t cat, std::int64_t idx,
                                   std::int64_t pos) {
    return ChangePlace(user, cat, idx, [&](UserTree& tree, const Item& item) {
        return SetItemPosition(tree, cat, item, pos);
    });
}

StoreResult PgStorage::SetFolderExpanded(const std::string& user, std::int64_t idx, bool expanded) {
    const auto uid = UserKey(user);
    if (!uid)
        return kNoUser;
    return pool_->Run([&](PgConnection& c) -> StoreResult {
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
