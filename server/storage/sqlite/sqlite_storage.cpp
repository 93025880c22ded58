/*
 * Stores accounts, categories and their item trees in one SQLite file. Every change runs on the
 * single writing connection db_ under mutex_. Each change declares a DurableCommit before taking
 * the lock and opens a Transaction after it, raises the account's revision, and after the commit
 * tells the follower, adjusts the cached usage totals and invalidates the category's rendered
 * lists. Reads and renders borrow connections from readers_ and never take mutex_. Shared caches
 * are userKeys_ (name to uid, guarded by keysMutex_ and checked against keysGeneration_) and
 * usage_ (per-user item counts and bytes, whose generation lets a count taken outside the lock be
 * discarded when a change raced it). The lock order is mutex_ before keysMutex_.
 */
#include "server/storage/sqlite/sqlite_storage.h"

#include <unordered_map>

#include "model/favorite_list.h"
#include "server/storage/bulk_entries.h"

namespace fav::server {
namespace {

// Reading connections kept open between uses (the default worker threads);
// more are opened while more reads run at once.
constexpr std::size_t kIdleReaders = 16;

// What an item adds to its category's list (ListRowBytes of its texts); the
// texts are ASCII cipher texts, so length() counts their bytes.
#define FAV_ROW_BYTES(p)                                                       \
    "(length(" p "name) + length(" p "url) + length(" p "keyword) + length(" p \
    "login_id) + "                                                             \
    "length(" p "login_pwd) + 64)"
// Ties the 64 in FAV_ROW_BYTES to kListRowOverhead, so that sizes summed in SQL agree with
// ListRowBytes computed in C++.
static_assert(kListRowOverhead == 64);

}  // namespace

// Every change declares one before it takes mutex_: Commit() commits under
// the lock, and the destructor, which runs after the lock is released, waits
// until a sync of the log covers that commit, or leaves that wait to the
// request's held answer (DurableAnswer) when the server holds one. Changes
// that commit while a sync runs share the next one, and none is answered
// before its commit is on disk.
class SqliteStorage::DurableCommit final {
public:
    explicit DurableCommit(GroupCommit& commits) : commits_(commits) {}
    // Declared before the lock_guard in every change, so it is destroyed after the lock is
    // released and the wait for the disk never holds up other writers.
    ~DurableCommit() {
        // number_ stays 0 when no commit happened, as with a refusal or an exception, and then
        // there is nothing to wait for.
        if (number_ != 0 && !DurableAnswer::Defer(commits_, number_))
            commits_.WaitDurable(number_);
    }
    DurableCommit(const DurableCommit&) = delete;
    DurableCommit& operator=(const DurableCommit&) = delete;

    void Commit(Transaction& tx) {
        // number_ is read from commits_ right after the COMMIT, under the writer's lock, so it
        // covers this commit. If COMMIT throws, number_ stays 0.
        tx.Commit();
        number_ = commits_.Committed();
    }

private:
    GroupCommit& commits_;
    std::uint64_t number_ = 0;
};

// One user's renders run one at a time: a user who asks for lists on many
// connections at once gets them one after another (the same list only
// once: the later requests share its render), and other users' renders run
// beside them on connections of their own.
class SqliteStorage::RenderTurn final {
public:
    RenderTurn(SqliteStorage& storage, std::int64_t uid) : storage_(storage), uid_(uid) {
        {
            std::lock_guard lock(storage_.rendersMutex_);
            // waiting is raised under rendersMutex_ before turn is locked. This keeps the entry
            // from being erased while a thread is still waiting to lock it.
            renders_ = &storage_.renders_[uid];  // nodes stay where they are
            ++renders_->waiting;
        }
        // Blocks outside rendersMutex_, so a user's render queue does not hold up other users who
        // are looking up their own entries.
        renders_->turn.lock();
    }
    ~RenderTurn() {
        // The last thread to leave erases the entry. A later render for that user then creates a
        // fresh one.
        renders_->turn.unlock();
        std::lock_guard lock(storage_.rendersMutex_);
        if (--renders_->waiting == 0)
            storage_.renders_.erase(uid_);
    }
    RenderTurn(const RenderTurn&) = delete;
    RenderTurn& operator=(const RenderTurn&) = delete;

private:
    SqliteStorage& storage_;
    std::int64_t uid_;
    Renders* renders_ = nullptr;
};

SqliteStorage::SqliteStorage(const std::filesystem::path& path, ItemLimits limits,
                             GroupCommit::SyncFunction sync, RenderHook renderHook)
    : db_(path, CommitSync::ByCaller),
      commits_(sync ? std::move(sync) : SyncWalFile(path)),
      limits_(limits),
      renderHook_(std::move(renderHook)),
      readers_(path, kIdleReaders),
      path_(path) {
    // The schema is made, or upgraded, before any other call can use db_.
    CreateSchema();
}

void SqliteStorage::CreateSchema() {
    // Tables and upgrades commit in one transaction and are durable before the constructor
    // returns.
    DurableCommit durable(commits_);
    Transaction tx(db_);
    db_.Exec(R"sql(
        CREATE TABLE IF NOT EXISTS users (
            uid            INTEGER PRIMARY KEY,
            name           TEXT NOT NULL UNIQUE,      -- the id, decoded to UTF-8
            pwd_salt       BLOB NOT NULL,
            pwd_hash       BLOB NOT NULL,             -- PBKDF2-HMAC-SHA256 of the pwd cipher text
            pwd_iterations INTEGER NOT NULL,
            created_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
        );
        CREATE TABLE IF NOT EXISTS categories (
            idx  INTEGER PRIMARY KEY AUTOINCREMENT,   -- never reused
            uid  INTEGER NOT NULL REFERENCES users(uid) ON DELETE CASCADE,
            name TEXT NOT NULL                        -- cipher text
        );
        CREATE INDEX IF NOT EXISTS categories_by_user ON categories(uid, idx);
        -- Folders and sites share this table and so one index space.
        CREATE TABLE IF NOT EXISTS items (
            idx       INTEGER PRIMARY KEY AUTOINCREMENT,
            category  INTEGER NOT NULL REFERENCES categories(idx) ON DELETE CASCADE,
            parent    INTEGER NOT NULL DEFAULT 0,     -- 0: top level, else a folder's idx
            sortno    INTEGER NOT NULL,               -- order among the parent's children
            is_folder INTEGER NOT NULL,
            expanded  INTEGER NOT NULL DEFAULT 1,     -- folders only
            name      TEXT NOT NULL,                  -- cipher texts from here on
            url       TEXT NOT NULL DEFAULT '',
            keyword   TEXT NOT NULL DEFAULT '',
            login_id  TEXT NOT NULL DEFAULT '',
            login_pwd TEXT NOT NULL DEFAULT ''
        );
        CREATE INDEX IF NOT EXISTS items_by_parent ON items(category, parent, sortno);
    )sql");
    // A new file reports user_version 0, so both upgrade blocks run right after the CREATE TABLE
    // statements. Those statements lack the later columns, which only ALTER adds.
    Statement& version = db_.Prepare("PRAGMA user_version");
    version.Step();
    const std::int64_t schema = version.Int(0);
    version.Reset();
    // A file already at version 2 skips this block and runs only the next one. Each block records
    // its own version in the same transaction.
    if (schema < 2) {
        // Revisions, from one counter per account: the data stored before
        // them counts as revision 0 and the account as at revision 1, so
        // every PC's first look finds it newer than nothing.
        db_.Exec(R"sql(
            ALTER TABLE users ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
            ALTER TABLE users ADD COLUMN categories_revision INTEGER NOT NULL DEFAULT 0;
            ALTER TABLE users ADD COLUMN protection_revision INTEGER NOT NULL DEFAULT 0;
            ALTER TABLE users ADD COLUMN protection_check TEXT NOT NULL DEFAULT '';
            ALTER TABLE categories ADD COLUMN name_revision INTEGER NOT NULL DEFAULT 0;
            ALTER TABLE categories ADD COLUMN content_revision INTEGER NOT NULL DEFAULT 0;
            ALTER TABLE items ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
            UPDATE users SET revision = 1;
            PRAGMA user_version = 2;
        )sql");
    }
    if (schema < 3) {
        // The operator's marks: the last login's time and a disabled account.
        db_.Exec(R"sql(
            ALTER TABLE users ADD COLUMN last_login TEXT;
            ALTER TABLE users ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0;
            PRAGMA user_version = 3;
        )sql");
    }
    durable.Commit(tx);
}

namespace {

// One snapshot for several statements on a reading connection: WAL gives
// each statement its own otherwise. Read only, so it ends in a rollback.
class ReadSnapshot final {
public:
    // A plain BEGIN takes no snapshot until the first read, so the snapshot is whatever is
    // committed at that moment.
    explicit ReadSnapshot(Db& db) : db_(db) { db_.Exec("BEGIN"); }
    ~ReadSnapshot() {
        try {
            db_.Exec("ROLLBACK");
        } catch (const std::exception&) {
            // Nothing was written; a connection left in the read ends it
            // at its next BEGIN's failure, which the caller then reports.
        }
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    Db& db_;
};

// Returns the first column of the first row, or 0 when there is no row. A missing row therefore
// reads as revision 0.
std::int64_t ReadNumber(Db& db, const char* sql, std::int64_t key) {
    Statement& st = db.Prepare(sql);
    st.Bind(1, key);
    const std::int64_t value = st.Step() ? st.Int(0) : 0;
    st.Reset();
    return value;
}

}  // namespace

// Raises the account counter and returns the new value in one statement inside the writer's
// transaction. For example, revision 41 gives 42, and that value then marks every row the change
// touches.
std::int64_t SqliteStorage::NextRevision(std::int64_t uid) {
    Statement& st =
        db_.Prepare("UPDATE users SET revision = revision + 1 WHERE uid = ?1 RETURNING revision");
    st.Bind(1, uid);
    st.Step();
    const std::int64_t revision = st.Int(0);
    st.Reset();
    return revision;
}

std::int64_t SqliteStorage::CurrentRevision(std::int64_t uid) {
    return ReadNumber(db_, "SELECT revision FROM users WHERE uid = ?1", uid);
}

// A change without a base skips the test. A missing item reads as revision 0, which is never
// newer.
bool SqliteStorage::ItemIsNewer(std::int64_t idx, const ChangeBase& base) {
    return base && ReadNumber(db_, "SELECT revision FROM items WHERE idx = ?1", idx) > *base;
}

void SqliteStorage::ContentChanged(std::int64_t cat, std::int64_t revision) {
    db_.Prepare("UPDATE categories SET content_revision = ?2 WHERE idx = ?1")
        .Bind(1, cat)
        .Bind(2, revision)
        .Run();
}

void SqliteStorage::ItemChanged(std::int64_t idx, std::int64_t revision) {
    db_.Prepare("UPDATE items SET revision = ?2 WHERE idx = ?1")
        .Bind(1, idx)
        .Bind(2, revision)
        .Run();
}

void SqliteStorage::Tell(const std::string& user, std::int64_t revision) {
    // Runs after the commit, so a follower that reads again sees the change.
    if (follower_.changed)
        follower_.changed(user, revision);
}

void SqliteStorage::FollowChanges(ChangeFollower follower) {
    follower_ = std::move(follower);
}

// The cache hit returns at once. On a miss the generation is noted before the read, because a
// DeleteUser or AddUser that runs between the read and the store raises keysGeneration_.
std::optional<std::int64_t> SqliteStorage::UserKey(Db& db, const std::string& user) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(keysMutex_);
        if (const auto it = userKeys_.find(user); it != userKeys_.end())
            return it->second;
        generation = keysGeneration_;
    }
    Statement& st = db.Prepare("SELECT uid FROM users WHERE name = ?1");
    st.Bind(1, user);
    if (!st.Step())
        return std::nullopt;
    const std::int64_t uid = st.Int(0);
    st.Reset();
    std::lock_guard lock(keysMutex_);
    // A removal since the read may have made the key stale: it is used
    // once (and finds nothing of the user) but not kept.
    if (generation == keysGeneration_)
        userKeys_.emplace(user, uid);
    return uid;
}

// A missing user is reported before a missing category, and a category owned by another user reads
// as missing.
SqliteStorage::OwnedCategory SqliteStorage::FindOwnedCategory(Db& db, const std::string& user,
                                                              std::int64_t cat) {
    OwnedCategory owned;
    const auto uid = UserKey(db, user);
    if (!uid)
        owned.refusal = {StoreCode::NoUser, 0, "no such id"};
    else if (!OwnsCategory(db, *uid, cat))
        owned.refusal = {StoreCode::NotFound, 0, "no such category"};
    else
        owned.uid = *uid;
    return owned;
}

bool SqliteStorage::OwnsCategory(Db& db, std::int64_t uid, std::int64_t cat) {
    Statement& st = db.Prepare("SELECT 1 FROM categories WHERE idx = ?1 AND uid = ?2");
    st.Bind(1, cat).Bind(2, uid);
    const bool found = st.Step();
    st.Reset();
    return found;
}

std::optional<SqliteStorage::Item> SqliteStorage::FindItem(std::int64_t uid, std::int64_t idx) {
    // The join with categories makes another user's idx look missing, so an item can only be
    // reached through its owner.
    Statement& st = db_.Prepare(
        "SELECT i.idx, i.category, i.parent, i.is_folder FROM items i "
        "JOIN categories c ON c.idx = i.category WHERE i.idx = ?1 AND c.uid = ?2");
    st.Bind(1, idx).Bind(2, uid);
    if (!st.Step())
        return std::nullopt;
    Item item{st.Int(0), st.Int(1), st.Int(2), st.Int(3) != 0};
    st.Reset();
    return item;
}

SqliteStorage::UserItem SqliteStorage::FindUserItem(const std::string& user, std::int64_t idx,
                                                    ItemKind kind,
                                                    std::optional<std::int64_t> category,
                                                    const char* missing, const ChangeBase& base) {
    UserItem found;
    const auto uid = UserKey(db_, user);
    if (!uid) {
        found.refusal = {StoreCode::NoUser, 0, "no such id"};
        return found;
    }
    found.uid = *uid;
    const auto item = FindItem(*uid, idx);
    // Any accepts both kinds. Folder and Site have to match is_folder.
    const bool kindMatches =
        item && (kind == ItemKind::Any || item->folder == (kind == ItemKind::Folder));
    // When a category is given, an item stored in a different one reads as missing.
    if (!item || !kindMatches || (category && item->category != *category)) {
        found.refusal = {StoreCode::NotFound, 0, missing};
        return found;
    }
    found.item = *item;
    // A newer item still comes back in found.item with the refusal kChangedElsewhere set, so ok()
    // fails.
    if (ItemIsNewer(idx, base))
        found.refusal = kChangedElsewhere;
    return found;
}

bool SqliteStorage::IsFolderOf(std::int64_t cat, std::int64_t folder) {
    Statement& st =
        db_.Prepare("SELECT 1 FROM items WHERE idx = ?1 AND category = ?2 AND is_folder = 1");
    st.Bind(1, folder).Bind(2, cat);
    const bool found = st.Step();
    st.Reset();
    return found;
}

std::int64_t SqliteStorage::NextSortNo(std::int64_t cat, std::int64_t parent) {
    // For example, if the largest sortno under the parent is s, the new item gets s + kSortGap.
    // Under an empty parent it gets kSortGap itself.
    Statement& st = db_.Prepare(
        "SELECT COALESCE(MAX(sortno), 0) + ?3 FROM items WHERE category = ?1 AND parent = ?2");
    st.Bind(1, cat).Bind(2, parent).Bind(3, kSortGap);
    st.Step();
    const std::int64_t next = st.Int(0);
    st.Reset();
    return next;
}

std::int64_t SqliteStorage::StoredRowBytes(std::int64_t idx) {
    // The same row size as counted in the totals. A missing item gives 0.
    Statement& st = db_.Prepare("SELECT " FAV_ROW_BYTES("") " FROM items WHERE idx = ?1");
    st.Bind(1, idx);
    const std::int64_t bytes = st.Step() ? st.Int(0) : 0;
    st.Reset();
    return bytes;
}

// ---- running totals --------------------------------------------------------

SqliteStorage::UserUsage SqliteStorage::CountUsage(Db& db, std::int64_t uid) {
    UserUsage usage;
    // The LEFT JOIN keeps empty categories, and COUNT(i.idx) gives them 0 items and COALESCE gives
    // them 0 bytes.
    Statement& st = db.Prepare("SELECT c.idx, COUNT(i.idx), COALESCE(SUM(" FAV_ROW_BYTES(
        "i.") "), 0) "
              "FROM categories c LEFT JOIN items i ON i.category = c.idx WHERE c.uid = ?1 "
              "GROUP BY c.idx");
    st.Bind(1, uid);
    while (st.Step()) {
        const ItemUsage category{st.Int(1), st.Int(2)};
        usage.categories[st.Int(0)] = category;
        usage.total.items += category.items;
        usage.total.bytes += category.bytes;
    }
    // From now on Track keeps these totals current instead of counting again.
    usage.loaded = true;
    return usage;
}

// Runs before the writer's lock is taken, so the costly count of a user's items happens on a
// reading connection. Changes to other users are not held up by it.
void SqliteStorage::PrepareUsage(const std::string& user) {
    std::uint64_t generation = 0;
    std::int64_t uid = 0;
    {
        auto reader = readers_.Acquire();
        const auto key = UserKey(*reader, user);
        if (!key)
            return;
        uid = *key;
        {
            std::lock_guard lock(mutex_);
            // operator[] creates an empty, unloaded entry when the user has none, so the
            // generation read from it starts at 0.
            const UserUsage& kept = usage_[uid];
            if (kept.loaded)
                return;
            generation = kept.generation;
        }
        // Read after the generation: whatever committed before it is in
        // this count, and a change since raises it.
        UserUsage counted = CountUsage(*reader, uid);
        std::lock_guard lock(mutex_);
        UserUsage& kept = usage_[uid];
        // The count is kept only if no change has raised the generation since it was read.
        // Otherwise it may miss that change and is dropped.
        if (!kept.loaded && kept.generation == generation) {
            counted.generation = generation;
            kept = std::move(counted);
        }
        // Otherwise a change came between: UsageOf counts under the lock.
    }
}

// Called under mutex_. When PrepareUsage did not load the totals, they are counted here on db_ and
// the entry keeps its generation.
SqliteStorage::UserUsage& SqliteStorage::UsageOf(std::int64_t uid) {
    UserUsage& kept = usage_[uid];
    if (!kept.loaded) {
        const std::uint64_t generation = kept.generation;
        kept = CountUsage(db_, uid);
        kept.generation = generation;
    }
    return kept;
}

StoreResult SqliteStorage::Room(std::int64_t uid, std::int64_t cat, std::int64_t rowBytes,
                                bool addsItem, std::int64_t userBytes, bool addsUserItem) {
    // The category limits are checked first, then the user's total. rowBytes and userBytes may
    // differ, as when EditSite moves a site into another category.
    UserUsage& usage = UsageOf(uid);
    const StoreResult inCategory = CheckUsage(usage.categories[cat], limits_.perCategory,
                                              limits_.bytesPerCategory, rowBytes, addsItem);
    if (inCategory.code != StoreCode::Ok)
        return inCategory;
    return CheckUsage(usage.total, limits_.perUser, limits_.bytesPerUser, userBytes, addsUserItem);
}

// The generation is raised even when no totals are loaded, so a count PrepareUsage is taking at
// that moment is dropped.
void SqliteStorage::Track(std::int64_t uid, std::int64_t cat, ItemUsage change) {
    UserUsage& usage = usage_[uid];
    ++usage.generation;
    if (!usage.loaded)
        return;
    ItemUsage& category = usage.categories[cat];
    category.items += change.items;
    category.bytes += change.bytes;
    usage.total.items += change.items;
    usage.total.bytes += change.bytes;
}

// Hands the tree rules (FolderFitsInto, MoveItem, SetItemPosition, MoveItemInto) this storage's
// queries on db_, within the caller's transaction and lock. It records whether any rule wrote.
class SqliteStorage::UserTree final {
public:
    UserTree(SqliteStorage& storage, std::int64_t uid) : storage_(storage), uid_(uid) {}

    std::optional<Item> Find(std::int64_t idx) { return storage_.FindItem(uid_, idx); }

    Ancestry Walk(std::int64_t idx, std::int64_t root) {
        Statement& st = storage_.db_.Prepare(
            "WITH RECURSIVE up(idx, level) AS (SELECT ?1, 0 UNION ALL "
            "SELECT items.parent, up.level + 1 FROM items JOIN up ON items.idx = up.idx "
            "WHERE up.idx <> 0 AND up.level < ?3) "
            "SELECT MAX(level), MAX(idx = ?2) FROM up");
        st.Bind(1, idx).Bind(2, root).Bind(3, kMaxWalkSteps);
        st.Step();
        Ancestry up;
        up.level = static_cast<int>(st.Int(0));
        up.passesRoot = st.Int(1) != 0;
        // A walk that reached the step limit may not have reached the top, so its level is not
        // trusted.
        up.complete = up.level < kMaxWalkSteps;
        st.Reset();
        return up;
    }

    int FolderHeight(std::int64_t cat, std::int64_t folder) {
        // Counts folder levels below the given folder, which itself counts as level 1. A folder
        // holding one subfolder gives 2. The recursion stops one level past kMaxFolderLevel, which
        // is enough to see that a limit is exceeded.
        Statement& st = storage_.db_.Prepare(
            "WITH RECURSIVE down(idx, level) AS (SELECT ?1, 1 UNION ALL "
            "SELECT items.idx, down.level + 1 FROM items JOIN down "
            "ON items.category = ?2 AND items.parent = down.idx AND items.is_folder = 1 "
            "WHERE down.level <= ?3) "
            "SELECT MAX(level) FROM down");
        st.Bind(1, folder).Bind(2, cat).Bind(3, kMaxFolderLevel);
        st.Step();
        const int height = static_cast<int>(st.Int(0));
        st.Reset();
        return height;
    }

    // The next place after the last child is last plus kSortGap, whatever the category or parent.
    std::int64_t EndSortNo(std::int64_t, std::int64_t, std::int64_t last) {
        return last + kSortGap;
    }

    std::vector<TreeChild> Children(std::int64_t cat, std::int64_t parent, std::int64_t except) {
        // The children of parent in stored order, leaving out except, such as an item that is
        // being moved.
        Statement& st = storage_.db_.Prepare(
            "SELECT idx, sortno FROM items WHERE category = ?1 AND parent = ?2 AND idx <> ?3 "
            "ORDER BY sortno, idx");
        st.Bind(1, cat).Bind(2, parent).Bind(3, except);
        std::vector<TreeChild> children;
        // The loop runs to DONE, so no reset is needed.
        while (st.Step())
            children.push_back({st.Int(0), st.Int(1)});
        return children;
    }

    void SetPlace(std::int64_t idx, std::int64_t parent, std::int64_t sortNo) {
        wrote_ = true;
        storage_.db_.Prepare("UPDATE items SET parent = ?1, sortno = ?2 WHERE idx = ?3")
            .Bind(1, parent)
            .Bind(2, sortNo)
            .Bind(3, idx)
            .Run();
    }

    void SetSortNo(std::int64_t idx, std::int64_t sortNo) {
        wrote_ = true;
        storage_.db_.Prepare("UPDATE items SET sortno = ?1 WHERE idx = ?2")
            .Bind(1, sortNo)
            .Bind(2, idx)
            .Run();
    }

    // False when the rule left the tree as it was, so there is nothing to commit.
    bool Wrote() const { return wrote_; }

private:
    SqliteStorage& storage_;
    std::int64_t uid_;
    bool wrote_ = false;
};

// ---- accounts -------------------------------------------------------------

StoreResult SqliteStorage::AddUser(const std::string& user, const PasswordRecord& password) {
    // The DurableCommit is declared before the lock, so the disk wait happens after the lock is
    // released.
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    // The name is checked inside the transaction, so no other writer can take it between the check
    // and the insert.
    Statement& check = db_.Prepare("SELECT 1 FROM users WHERE name = ?1");
    check.Bind(1, user);
    const bool taken = check.Step();
    check.Reset();
    if (taken)
        return {StoreCode::Exists, 0, "id taken"};
    db_.Prepare(
           "INSERT INTO users (name, pwd_salt, pwd_hash, pwd_iterations) VALUES (?1, ?2, ?3, ?4)")
        .Bind(1, user)
        .Bind(2, password.salt.data(), password.salt.size())
        .Bind(3, password.hash.data(), password.hash.size())
        .Bind(4, password.iterations)
        .Run();
    const std::int64_t uid = db_.LastInsertRowId();
    durable.Commit(tx);
    // The id may have been removed and registered again, also by the
    // operator's command in another process: whatever key was kept for it
    // before is replaced, and the new key's totals start over (SQLite may
    // hand out a removed account's key again).
    UserUsage& usage = usage_[uid];
    const std::uint64_t generation = usage.generation + 1;
    usage = UserUsage{};
    usage.generation = generation;
    // keysMutex_ is taken while mutex_ is still held, which matches the lock order used everywhere
    // else.
    std::lock_guard keys(keysMutex_);
    userKeys_.insert_or_assign(user, uid);
    ++keysGeneration_;
    return {};
}

std::optional<PasswordRecord> SqliteStorage::PasswordOf(const std::string& user) {
    // Read on a reading connection without the writer's lock, so logins never wait for changes. A
    // disabled account is still returned, with its disabled flag set.
    auto reader = readers_.Acquire();
    Statement& st = reader->Prepare(
        "SELECT pwd_salt, pwd_hash, pwd_iterations, disabled FROM users WHERE name = ?1");
    st.Bind(1, user);
    if (!st.Step())
        return std::nullopt;
    PasswordRecord record{st.Blob(0), st.Blob(1), static_cast<int>(st.Int(2)), st.Int(3) != 0};
    st.Reset();
    return record;
}

StoreResult SqliteStorage::SetPassword(const std::string& user, const PasswordRecord& password) {
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    // RETURNING uid tells whether any row matched. No revision is raised, because the password is
    // not part of the synced data.
    Statement& st = db_.Prepare(
        "UPDATE users SET pwd_salt = ?2, pwd_hash = ?3, pwd_iterations = ?4 WHERE name = ?1 "
        "RETURNING uid");
    st.Bind(1, user)
        .Bind(2, password.salt.data(), password.salt.size())
        .Bind(3, password.hash.data(), password.hash.size())
        .Bind(4, password.iterations);
    const bool found = st.Step();
    st.Reset();
    if (!found)
        return {StoreCode::NoUser, 0, "no such id"};
    durable.Commit(tx);
    return {};
}

StoreResult SqliteStorage::DeleteUser(const std::string& user) {
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    // Straight from the table: a key kept in memory could be stale.
    Statement& find = db_.Prepare("SELECT uid FROM users WHERE name = ?1");
    find.Bind(1, user);
    if (!find.Step())
        return {StoreCode::NoUser, 0, "no such id"};
    const std::int64_t uid = find.Int(0);
    find.Reset();
    // The category keys are collected before the rows are deleted, so their rendered lists can be
    // invalidated after the commit.
    std::vector<std::int64_t> categories;
    Statement& list = db_.Prepare("SELECT idx FROM categories WHERE uid = ?1");
    list.Bind(1, uid);
    while (list.Step())
        categories.push_back(list.Int(0));
    // Items, categories and the user are deleted in that order, so nothing still points at a
    // removed row.
    db_.Prepare("DELETE FROM items WHERE category IN (SELECT idx FROM categories WHERE uid = ?1)")
        .Bind(1, uid)
        .Run();
    db_.Prepare("DELETE FROM categories WHERE uid = ?1").Bind(1, uid).Run();
    db_.Prepare("DELETE FROM users WHERE uid = ?1").Bind(1, uid).Run();
    // The sessions live in this file when the service keeps any; they go
    // in the same transaction, so no session outlives its account.
    Statement& sessions =
        db_.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sessions'");
    // The sessions table exists only when the session store shares this file, so it is looked up
    // rather than assumed.
    const bool hasSessions = sessions.Step();
    sessions.Reset();
    if (hasSessions)
        db_.Prepare("DELETE FROM sessions WHERE name = ?1").Bind(1, user).Run();
    durable.Commit(tx);
    {
        std::lock_guard keys(keysMutex_);
        userKeys_.erase(user);
        ++keysGeneration_;
    }
    // The key may come back for the next registration (a rowid): its totals
    // start over, and a count taken before the removal is not kept.
    UserUsage& usage = usage_[uid];
    const std::uint64_t generation = usage.generation + 1;
    usage = UserUsage{};
    usage.generation = generation;
    for (const std::int64_t cat : categories)
        Invalidate(cat);
    return {};
}

// ---- categories -----------------------------------------------------------

StoreResult SqliteStorage::ListCategories(const std::string& user, std::vector<CategoryRow>& out,
                                          AccountState* state) {
    auto reader = readers_.Acquire();
    // The key is looked up before the snapshot begins. A user removed in between finds no
    // categories.
    const auto uid = UserKey(*reader, user);
    if (!uid)
        return {StoreCode::NoUser, 0, "no such id"};
    // The categories and the account state come from one snapshot, so their revisions agree.
    const ReadSnapshot snapshot(*reader);
    Statement& st = reader->Prepare(
        "SELECT idx, name, name_revision, content_revision FROM categories WHERE uid = ?1 "
        "ORDER BY idx");
    st.Bind(1, *uid);
    out.clear();
    while (st.Step())
        out.push_back({st.Int(0), std::string(st.Text(1)), st.Int(2), st.Int(3)});
    // When the account row is missing, the fields of state keep whatever the caller put there.
    if (state != nullptr) {
        Statement& account = reader->Prepare(
            "SELECT revision, categories_revision, protection_revision, protection_check "
            "FROM users WHERE uid = ?1");
        account.Bind(1, *uid);
        if (account.Step()) {
            state->revision = account.Int(0);
            state->categoriesRevision = account.Int(1);
            state->protectionRevision = account.Int(2);
            state->protectionCheck = std::string(account.Text(3));
        }
        account.Reset();
    }
    return {};
}

StoreResult SqliteStorage::AccountRevision(const std::string& user) {
    auto reader = readers_.Acquire();
    Statement& st = reader->Prepare("SELECT revision FROM users WHERE name = ?1");
    st.Bind(1, user);
    if (!st.Step())
        return {StoreCode::NoUser, 0, "no such id"};
    StoreResult result;
    // The revision goes back in result.revision, and NoUser is returned when the name is unknown.
    result.revision = st.Int(0);
    st.Reset();
    return result;
}

StoreResult SqliteStorage::SetProtection(const std::string& user, const std::string& check,
                                         ChangeBase base) {
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    const auto uid = UserKey(db_, user);
    if (!uid)
        return {StoreCode::NoUser, 0, "no such id"};
    Transaction tx(db_);
    // The test runs inside the transaction, so no writer can change protection_revision between
    // the test and the update.
    if (base &&
        ReadNumber(db_, "SELECT protection_revision FROM users WHERE uid = ?1", *uid) > *base)
        return kChangedElsewhere;
    const std::int64_t revision = NextRevision(*uid);
    db_.Prepare("UPDATE users SET protection_check = ?2, protection_revision = ?3 WHERE uid = ?1")
        .Bind(1, *uid)
        .Bind(2, check)
        .Bind(3, revision)
        .Run();
    durable.Commit(tx);
    Tell(user, revision);
    return {StoreCode::Ok, 0, "", revision};
}

StoreResult SqliteStorage::CategoryNameTaken(const std::string& user, const std::string& name) {
    auto reader = readers_.Acquire();
    const auto uid = UserKey(*reader, user);
    if (!uid)
        return {StoreCode::NoUser, 0, "no such id"};
    Statement& st =
        reader->Prepare("SELECT 1 FROM categories WHERE uid = ?1 AND name = ?2 LIMIT 1");
    st.Bind(1, *uid).Bind(2, name);
    const bool taken = st.Step();
    st.Reset();
    // The answer is the second field: 1 when a category of that user already has exactly this
    // name, 0 otherwise.
    return {StoreCode::Ok, taken ? 1 : 0};
}

StoreResult SqliteStorage::AddCategory(const std::string& user, const std::string& name) {
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    const auto uid = UserKey(db_, user);
    if (!uid)
        return {StoreCode::NoUser, 0, "no such id"};
    Transaction tx(db_);
    Statement& count = db_.Prepare("SELECT COUNT(*) FROM categories WHERE uid = ?1");
    count.Bind(1, *uid);
    count.Step();
    const std::int64_t n = count.Int(0);
    count.Reset();
    // The count is taken inside the transaction. When it already equals kMaxCategories, the add is
    // refused.
    if (n >= kMaxCategories)
        return {StoreCode::LimitReached, 0, "category limit reached"};
    Statement& taken = db_.Prepare("SELECT 1 FROM categories WHERE uid = ?1 AND name = ?2");
    taken.Bind(1, *uid).Bind(2, name);
    const bool exists = taken.Step();
    taken.Reset();
    if (exists)
        return {StoreCode::Exists, 0, "category name taken"};
    // One revision marks the new category's name and content and the account's category list
    // alike.
    const std::int64_t revision = NextRevision(*uid);
    db_.Prepare(
           "INSERT INTO categories (uid, name, name_revision, content_revision) "
           "VALUES (?1, ?2, ?3, ?3)")
        .Bind(1, *uid)
        .Bind(2, name)
        .Bind(3, revision)
        .Run();
    const std::int64_t idx = db_.LastInsertRowId();
    CategoriesChanged(*uid, revision);
    durable.Commit(tx);
    Tell(user, revision);
    return {StoreCode::Ok, idx, "", revision};
}

void SqliteStorage::CategoriesChanged(std::int64_t uid, std::int64_t revision) {
    db_.Prepare("UPDATE users SET categories_revision = ?2 WHERE uid = ?1")
        .Bind(1, uid)
        .Bind(2, revision)
        .Run();
}

// The name clash is read first, but a stale base is reported before it. A client working from old
// data gets kChangedElsewhere rather than Exists.
StoreResult SqliteStorage::RenameCategory(const std::string& user, std::int64_t cat,
                                          const std::string& name, ChangeBase base) {
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    const OwnedCategory owned = FindOwnedCategory(db_, user, cat);
    if (!owned.ok())
        return owned.refusal;
    Transaction tx(db_);
    Statement& taken =
        db_.Prepare("SELECT 1 FROM categories WHERE uid = ?1 AND name = ?2 AND idx <> ?3");
    taken.Bind(1, owned.uid).Bind(2, name).Bind(3, cat);
    const bool exists = taken.Step();
    taken.Reset();
    if (base && ReadNumber(db_, "SELECT name_revision FROM categories WHERE idx = ?1", cat) > *base)
        return kChangedElsewhere;
    if (exists)
        return {StoreCode::Exists, 0, "category name taken"};
    const std::int64_t revision = NextRevision(owned.uid);
    db_.Prepare("UPDATE categories SET name = ?1, name_revision = ?3 WHERE idx = ?2")
        .Bind(1, name)
        .Bind(2, cat)
        .Bind(3, revision)
        .Run();
    CategoriesChanged(owned.uid, revision);
    durable.Commit(tx);
    Tell(user, revision);
    return {StoreCode::Ok, 0, "", revision};
}

StoreResult SqliteStorage::RemoveCategory(const std::string& user, std::int64_t cat,
                                          ChangeBase base) {
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    const OwnedCategory owned = FindOwnedCategory(db_, user, cat);
    if (!owned.ok())
        return owned.refusal;
    Transaction tx(db_);
    // A removal is refused when the category's content changed after the client's base.
    if (base &&
        ReadNumber(db_, "SELECT content_revision FROM categories WHERE idx = ?1", cat) > *base)
        return kChangedElsewhere;
    const std::int64_t revision = NextRevision(owned.uid);
    CategoriesChanged(owned.uid, revision);
    // The items go with it (ON DELETE CASCADE).
    db_.Prepare("DELETE FROM categories WHERE idx = ?1").Bind(1, cat).Run();
    durable.Commit(tx);
    Tell(user, revision);
    // The totals are adjusted after the commit. The category's entry is erased so it does not
    // linger at zero.
    UserUsage& usage = usage_[owned.uid];
    if (usage.loaded) {
        const auto it = usage.categories.find(cat);
        if (it != usage.categories.end()) {
            Track(owned.uid, cat, {-it->second.items, -it->second.bytes});
            usage.categories.erase(cat);
        }
    }
    ++usage.generation;
    Invalidate(cat);
    return {StoreCode::Ok, 0, "", revision};
}

// ---- favourites -----------------------------------------------------------

StoreResult SqliteStorage::FavoriteList(const std::string& user, std::int64_t cat, bool onlyFolders,
                                        std::shared_ptr<const std::string>& out) {
    // Everything on a reading connection: no change, of this user or any
    // other, holds a list up, nor does a list hold up a change.
    auto reader = readers_.Acquire();
    // Ownership is checked on the same reading connection that renders, without the writer's lock.
    const OwnedCategory owned = FindOwnedCategory(*reader, user, cat);
    if (!owned.ok())
        return owned.refusal;
    out = lists_.Get(cat, onlyFolders, 0, [&] {
        // The turn is taken inside the render function, so one user's renders run one at a time.
        const RenderTurn turn(*this, owned.uid);
        if (renderHook_)
            renderHook_(cat);
        // The one statement of the render reads one snapshot, taken after
        // every change answered so far has committed.
        return RenderList(*reader, cat, onlyFolders);
    });
    return {};
}

std::string SqliteStorage::RenderList(Db& db, std::int64_t cat, bool onlyFolders) {
    // The rows come in the index's order: grouped by parent, each group in
    // stored order, so a folder's children are one run of rows and no sort
    // is needed. Their texts go into one buffer instead of a string each.
    struct Row {
        std::int64_t idx, parent;
        bool folder, expanded;
        // Each row's texts are stored back to back in buffer starting at this offset, in the order
        // name, url, keyword, login id, login password. A folder stores only its name.
        std::size_t texts;  // offset of the first text in `buffer`
        std::uint32_t lengths[5];
        std::int64_t revision;
    };
    struct Run {
        std::size_t begin, end;
    };
    std::vector<Row> rows;
    std::string buffer;
    std::unordered_map<std::int64_t, Run> children;
    Run* current = nullptr;  // of the parent read last
    // The category's content revision and its rows are read in one snapshot, so the list carries
    // the revision that matches its rows.
    const ReadSnapshot snapshot(db);
    const std::int64_t contentRevision =
        ReadNumber(db, "SELECT content_revision FROM categories WHERE idx = ?1", cat);
    {
        Statement& st = db.Prepare(
            "SELECT idx, parent, is_folder, expanded, name, url, keyword, login_id, login_pwd, "
            "revision FROM items WHERE category = ?1 ORDER BY parent, sortno, idx");
        st.Bind(1, cat);
        while (st.Step()) {
            const bool folder = st.Int(2) != 0;
            if (onlyFolders && !folder)
                continue;
            // lengths starts zeroed, so a folder's four unused lengths read as 0.
            Row row{st.Int(0), st.Int(1), folder, st.Int(3) != 0, buffer.size(), {}, st.Int(9)};
            for (int i = 0; i < (folder ? 1 : 5); ++i) {
                const std::string_view text = st.Text(4 + i);
                buffer.append(text);
                row.lengths[i] = static_cast<std::uint32_t>(text.size());
            }
            // Rows arrive grouped by parent, so a change of parent starts a new run. For example,
            // parents 0,0,3,3,3 give the run [0,2) for 0 and [2,5) for 3.
            if (current == nullptr || rows.back().parent != row.parent)
                current =
                    &children.emplace(row.parent, Run{rows.size(), rows.size()}).first->second;
            // end is exclusive and grows with each row of the current run.
            current->end = rows.size() + 1;
            rows.push_back(row);
        }
    }

    // A size estimate for the output, so the writer rarely has to grow its buffer.
    FavoriteListWriter out(buffer.size() + rows.size() * 56 + 16, contentRevision);
    // Depth first from the top level: a folder, then everything below it, then
    // its next sibling; siblings in stored order.
    std::vector<Run> stack;
    // A category with no top-level rows gives a list with no entries.
    if (const auto top = children.find(0); top != children.end())
        stack.push_back(top->second);
    while (!stack.empty()) {
        // A stack entry holds the rest of a run still to be written. begin is advanced before any
        // push, because a push can move the vector and invalidate run.
        Run& run = stack.back();
        if (run.begin == run.end) {
            stack.pop_back();
            continue;
        }
        const Row& row = rows[run.begin++];
        std::string_view texts[5];
        std::size_t at = row.texts;
        for (int i = 0; i < (row.folder ? 1 : 5); ++i) {
            texts[i] = std::string_view(buffer).substr(at, row.lengths[i]);
            at += row.lengths[i];
        }
        if (row.folder) {
            out.AddFolder(row.idx, row.parent, texts[0], row.expanded, row.revision);
            // A folder's run is pushed right after the folder is written, so its children come
            // before the folder's next sibling. Rows whose parent chain never reaches the top
            // level are not visited.
            if (const auto below = children.find(row.idx); below != children.end())
                stack.push_back(below->second);
        } else {
            out.AddSite(row.idx, row.parent, {texts[0], texts[1], texts[2], texts[3], texts[4]},
                        row.revision);
        }
    }
    return std::move(out).Finish();
}

StoreResult SqliteStorage::FolderNameTaken(const std::string& user, std::int64_t cat,
                                           std::int64_t parent, const std::string& name) {
    auto reader = readers_.Acquire();
    const OwnedCategory owned = FindOwnedCategory(*reader, user, cat);
    if (!owned.ok())
        return owned.refusal;
    // A named parent must be a folder of this category, and 0 stands for the top level.
    if (parent != 0) {
        Statement& folder = reader->Prepare(
            "SELECT 1 FROM items WHERE idx = ?1 AND category = ?2 AND is_folder = 1");
        folder.Bind(1, parent).Bind(2, cat);
        const bool found = folder.Step();
        folder.Reset();
        if (!found)
            return {StoreCode::NotFound, 0, "no such folder"};
    }
    Statement& st = reader->Prepare(
        "SELECT 1 FROM items WHERE category = ?1 AND parent = ?2 AND is_folder = 1 AND name = ?3 "
        "LIMIT 1");
    st.Bind(1, cat).Bind(2, parent).Bind(3, name);
    const bool taken = st.Step();
    st.Reset();
    return {StoreCode::Ok, taken ? 1 : 0};
}

StoreResult SqliteStorage::AddItem(const std::string& user, std::int64_t cat, std::int64_t parent,
                                   bool folder, const SiteTexts& t) {
    // The size is computed and the totals loaded before the lock, so the work under mutex_ stays
    // small.
    const std::int64_t rowBytes = ListRowBytes(t);
    PrepareUsage(user);
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    const OwnedCategory owned = FindOwnedCategory(db_, user, cat);
    if (!owned.ok())
        return owned.refusal;
    // A parent must be a folder of the same category, and 0 means the top level.
    if (parent != 0 && !IsFolderOf(cat, parent))
        return {StoreCode::NotFound, 0, "no such folder"};
    if (folder) {
        UserTree tree(*this, owned.uid);
        // A new folder must still fit under kMaxFolderLevel below its parent.
        if (const StoreResult depth = FolderFitsInto(tree, parent); depth.code != StoreCode::Ok)
            return depth;
    }
    // An add counts one item and rowBytes against both the category and the user.
    if (const StoreResult room = Room(owned.uid, cat, rowBytes, true, rowBytes, true);
        room.code != StoreCode::Ok) {
        return room;
    }
    Transaction tx(db_);
    const std::int64_t revision = NextRevision(owned.uid);
    ContentChanged(cat, revision);
    const std::int64_t idx = InsertItem(cat, parent, NextSortNo(cat, parent), folder, t, revision);
    durable.Commit(tx);
    Tell(user, revision);
    // The totals change only after the commit. A refused or failed add leaves them as they were.
    Track(owned.uid, cat, {1, rowBytes});
    Invalidate(cat);
    return {StoreCode::Ok, idx, "", revision};
}

std::int64_t SqliteStorage::InsertItem(std::int64_t cat, std::int64_t parent, std::int64_t sortNo,
                                       bool folder, const SiteTexts& t, std::int64_t revision) {
    // A folder is stored open, with only its name; a site closed, with its
    // five texts. The statement is kept by db_ and handed back reset.
    db_.Prepare(
           "INSERT INTO items (category, parent, sortno, is_folder, expanded, name, url, keyword, "
           "login_id, login_pwd, revision) VALUES (?1, ?2, ?3, ?4, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
        .Bind(1, cat)
        .Bind(2, parent)
        .Bind(3, sortNo)
        .Bind(4, std::int64_t{folder ? 1 : 0})
        .Bind(5, t.name)
        .Bind(6, t.url)
        .Bind(7, t.keyword)
        .Bind(8, t.loginId)
        .Bind(9, t.loginPwd)
        .Bind(10, revision)
        .Run();
    return db_.LastInsertRowId();
}

StoreResult SqliteStorage::AddFolder(const std::string& user, std::int64_t cat, std::int64_t parent,
                                     const std::string& name) {
    return AddItem(user, cat, parent, true, {name, "", "", "", ""});
}

StoreResult SqliteStorage::AddSite(const std::string& user, std::int64_t cat, std::int64_t parent,
                                   const SiteTexts& texts) {
    return AddItem(user, cat, parent, false, texts);
}

StoreResult SqliteStorage::AddBulk(const std::string& user, std::int64_t cat,
                                   const std::vector<BulkEntry>& entries,
                                   std::vector<std::int64_t>& indexes) {
    indexes.clear();
    const ItemUsage added = BulkUsage(entries);
    // BulkParents gives each stored parent the entries go under, with the folder depth the entries
    // add below it.
    const std::map<std::int64_t, int> parents = BulkParents(entries);
    PrepareUsage(user);
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    const OwnedCategory owned = FindOwnedCategory(db_, user, cat);
    if (!owned.ok())
        return owned.refusal;
    // Where each stored parent's children go on from: its current end.
    std::map<std::int64_t, std::int64_t> nextAtParent;
    for (const auto& [parent, depth] : parents) {
        if (parent != 0 && !IsFolderOf(cat, parent))
            return {StoreCode::NotFound, 0, "no such folder"};
        if (depth > 0) {
            // A root of -1 matches no item, so only the level is of use. For example, with
            // kMaxFolderLevel at L, a parent at level 2 with 3 new levels below it passes only if
            // 5 ≤ L.
            const Ancestry up =
                parent == 0 ? Ancestry{} : UserTree(*this, owned.uid).Walk(parent, -1);
            if (!up.complete || up.level + depth > kMaxFolderLevel)
                return kTooDeep;
        }
        // Entries under a stored parent go after its current last child.
        nextAtParent[parent] = NextSortNo(cat, parent);
    }
    UserUsage& usage = UsageOf(owned.uid);
    if (const StoreResult room = CheckUsageOfMany(usage.categories[cat], limits_.perCategory,
                                                  limits_.bytesPerCategory, added);
        room.code != StoreCode::Ok)
        return room;
    if (const StoreResult room =
            CheckUsageOfMany(usage.total, limits_.perUser, limits_.bytesPerUser, added);
        room.code != StoreCode::Ok)
        return room;
    Transaction tx(db_);
    const std::int64_t revision = NextRevision(owned.uid);
    ContentChanged(cat, revision);
    // Each entry goes after the ones before it in its folder: a stored
    // folder's from its end, a new folder's from the start.
    std::vector<std::int64_t> nextInFolder(entries.size(), kSortGap);
    indexes.reserve(entries.size());
    for (const BulkEntry& entry : entries) {
        // parentEntry counts entries from 1, and 0 means a stored parent. The parent entry must
        // come before its child, because indexes holds only entries already inserted.
        std::int64_t& next = entry.parentEntry == 0 ? nextAtParent[entry.parentIndex]
                                                    : nextInFolder[entry.parentEntry - 1];
        const std::int64_t into =
            entry.parentEntry == 0 ? entry.parentIndex : indexes[entry.parentEntry - 1];
        indexes.push_back(InsertItem(cat, into, next, entry.folder, entry.texts, revision));
        next += kSortGap;
    }
    durable.Commit(tx);
    Tell(user, revision);
    Track(owned.uid, cat, added);
    Invalidate(cat);
    return {StoreCode::Ok, 0, "", revision};
}

StoreResult SqliteStorage::EditSite(const std::string& user, std::int64_t idx, std::int64_t cat,
                                    std::int64_t parent, const SiteTexts& t, ChangeBase base) {
    const std::int64_t rowBytes = ListRowBytes(t);
    PrepareUsage(user);
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    const UserItem found =
        FindUserItem(user, idx, ItemKind::Site, std::nullopt, "no such site", base);
    if (!found.ok())
        return found.refusal;
    const Item& item = found.item;
    if (!OwnsCategory(db_, found.uid, cat))
        return {StoreCode::NotFound, 0, "no such category"};
    if (parent != 0 && !IsFolderOf(cat, parent))
        return {StoreCode::NotFound, 0, "no such folder"};
    // Into another category the site counts there as an add would; in its
    // own, only what its texts grow by.
    const std::int64_t oldBytes = StoredRowBytes(idx);
    const bool movesCategory = item.category != cat;
    // A move counts as a new item of rowBytes in the target category, while the user's total only
    // grows by the difference. Within one category only the difference counts. For example, old
    // 120 and new 150 bytes give 30.
    const StoreResult room =
        movesCategory
            ? Room(found.uid, cat, rowBytes, true, rowBytes - oldBytes, false)
            : Room(found.uid, cat, rowBytes - oldBytes, false, rowBytes - oldBytes, false);
    if (room.code != StoreCode::Ok)
        return room;
    Transaction tx(db_);
    const std::int64_t revision = NextRevision(found.uid);
    db_.Prepare(
           "UPDATE items SET name = ?1, url = ?2, keyword = ?3, login_id = ?4, login_pwd = ?5, "
           "revision = ?7 WHERE idx = ?6")
        .Bind(1, t.name)
        .Bind(2, t.url)
        .Bind(3, t.keyword)
        .Bind(4, t.loginId)
        .Bind(5, t.loginPwd)
        .Bind(6, idx)
        .Bind(7, revision)
        .Run();
    ContentChanged(item.category, revision);
    ContentChanged(cat, revision);
    // The editor may file the site under another folder or category: it then
    // goes to the end there; otherwise it keeps its place.
    if (item.category != cat || item.parent != parent) {
        db_.Prepare("UPDATE items SET category = ?1, parent = ?2, sortno = ?3 WHERE idx = ?4")
            .Bind(1, cat)
            .Bind(2, parent)
            .Bind(3, NextSortNo(cat, parent))
            .Bind(4, idx)
            .Run();
    }
    durable.Commit(tx);
    Tell(user, revision);
    // The old place loses one item of oldBytes and the new place gains one of rowBytes. In the
    // same category the count is unchanged and the bytes change by the difference.
    Track(found.uid, item.category, {-1, -oldBytes});
    Track(found.uid, cat, {1, rowBytes});
    Invalidate(item.category);
    Invalidate(cat);
    return {StoreCode::Ok, 0, "", revision};
}

StoreResult SqliteStorage::Rename(const std::string& user, std::int64_t idx,
                                  const std::string& name, ChangeBase base) {
    PrepareUsage(user);
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    const UserItem found =
        FindUserItem(user, idx, ItemKind::Any, std::nullopt, "no such item", base);
    if (!found.ok())
        return found.refusal;
    const Item& item = found.item;
    Statement& old = db_.Prepare("SELECT length(name) FROM items WHERE idx = ?1");
    old.Bind(1, idx);
    // grows is negative when the name gets shorter, and that frees room in the totals.
    const std::int64_t grows =
        static_cast<std::int64_t>(name.size()) - (old.Step() ? old.Int(0) : 0);
    old.Reset();
    if (const StoreResult room = Room(found.uid, item.category, grows, false, grows, false);
        room.code != StoreCode::Ok) {
        return room;
    }
    Transaction tx(db_);
    const std::int64_t revision = NextRevision(found.uid);
    db_.Prepare("UPDATE items SET name = ?1, revision = ?3 WHERE idx = ?2")
        .Bind(1, name)
        .Bind(2, idx)
        .Bind(3, revision)
        .Run();
    ContentChanged(item.category, revision);
    durable.Commit(tx);
    Tell(user, revision);
    Track(found.uid, item.category, {0, grows});
    Invalidate(item.category);
    return {StoreCode::Ok, 0, "", revision};
}

StoreResult SqliteStorage::Remove(const std::string& user, std::int64_t cat, std::int64_t idx,
                                  ChangeBase base) {
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    const UserItem found = FindUserItem(user, idx, ItemKind::Any, cat, "no such item", base);
    if (!found.ok())
        return found.refusal;
    Transaction tx(db_);
    const std::int64_t revision = NextRevision(found.uid);
    ContentChanged(cat, revision);
    // A folder's content is always in its category: naming the category lets
    // each step of the walk use the index by parent instead of reading every
    // item of every user. UNION, not UNION ALL: a damaged tree with a loop
    // still ends.
    Statement& removal = db_.Prepare(
        "WITH RECURSIVE subtree(idx) AS (SELECT ?1 UNION "
        "SELECT items.idx FROM items JOIN subtree "
        "ON items.category = ?2 AND items.parent = subtree.idx) "
        "DELETE FROM items WHERE idx IN (SELECT idx FROM subtree) RETURNING " FAV_ROW_BYTES(""));
    removal.Bind(1, idx).Bind(2, cat);
    ItemUsage removed;
    // Each deleted row yields its size, so removed holds negative counts for Track.
    while (removal.Step()) {
        --removed.items;
        removed.bytes -= removal.Int(0);
    }
    durable.Commit(tx);
    Tell(user, revision);
    Track(found.uid, cat, removed);
    Invalidate(cat);
    return {StoreCode::Ok, 0, "", revision};
}

// Shared by Move and SetPosition. The rule gets a UserTree and the found item, and writes through
// it within this transaction.
template <typename Rule>
StoreResult SqliteStorage::ChangePlace(const std::string& user, std::int64_t cat, std::int64_t idx,
                                       const ChangeBase& base, const Rule& rule) {
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    const UserItem found = FindUserItem(user, idx, ItemKind::Any, cat, "no such item", base);
    if (!found.ok())
        return found.refusal;
    Transaction tx(db_);
    UserTree tree(*this, found.uid);
    StoreResult result = rule(tree, found.item);
    if (result.code != StoreCode::Ok)
        return result;
    // A rule that wrote nothing leaves the transaction to roll back, and durable waits for
    // nothing. The current revision is reported so the client still learns where the account
    // stands.
    if (!tree.Wrote()) {
        // Already in place: nothing to store, and no revision is spent.
        result.revision = CurrentRevision(found.uid);
        return result;
    }
    const std::int64_t revision = NextRevision(found.uid);
    ItemChanged(idx, revision);
    ContentChanged(cat, revision);
    durable.Commit(tx);
    Tell(user, revision);
    Invalidate(cat);
    return {StoreCode::Ok, 0, "", revision};
}

StoreResult SqliteStorage::Move(const std::string& user, std::int64_t cat, std::int64_t idx,
                                std::int64_t pos, ChangeBase base) {
    return ChangePlace(user, cat, idx, base, [&](UserTree& tree, const Item& item) {
        return MoveItem(tree, cat, item, pos);
    });
}

// The item ?1 of category ?2 and everything below it. A folder's content is
// always in its category (see Remove); UNION ends a damaged tree's loop.
#define FAV_SUBTREE                                    \
    "WITH RECURSIVE subtree(idx) AS (SELECT ?1 UNION " \
    "SELECT items.idx FROM items JOIN subtree "        \
    "ON items.category = ?2 AND items.parent = subtree.idx) "

StoreResult SqliteStorage::MoveToCategory(const std::string& user, std::int64_t cat,
                                          std::int64_t idx, std::int64_t to, std::int64_t pos,
                                          ChangeBase base) {
    // A move within the same category needs no usage check, so it goes the way of Move.
    if (to == cat)
        return Move(user, cat, idx, pos, base);
    PrepareUsage(user);
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    const UserItem found = FindUserItem(user, idx, ItemKind::Any, cat, "no such item", base);
    if (!found.ok())
        return found.refusal;
    if (!OwnsCategory(db_, found.uid, to))
        return {StoreCode::NotFound, 0, "no such category"};
    ItemUsage moving;
    {
        // Counts the whole subtree, the item and everything below it, because all of it changes
        // category.
        Statement& st = db_.Prepare(FAV_SUBTREE "SELECT COUNT(*), COALESCE(SUM(" FAV_ROW_BYTES(
            "") "), 0) FROM items WHERE idx IN (SELECT idx FROM subtree)");
        st.Bind(1, idx).Bind(2, cat);
        st.Step();
        moving = {st.Int(0), st.Int(1)};
        st.Reset();
    }
    // Only the target category's limits are checked. The user's total does not change when items
    // change category.
    if (const StoreResult room = CheckMoveIn(UsageOf(found.uid).categories[to], limits_, moving);
        room.code != StoreCode::Ok) {
        return room;
    }
    Transaction tx(db_);
    UserTree tree(*this, found.uid);
    // MoveItemInto places the item in the target category and runs the callback, which relabels
    // every row of the subtree with the new category.
    const StoreResult placed = MoveItemInto(tree, to, found.item, pos, [&] {
        db_.Prepare(FAV_SUBTREE
                    "UPDATE items SET category = ?3 WHERE idx IN (SELECT idx FROM subtree)")
            .Bind(1, idx)
            .Bind(2, cat)
            .Bind(3, to)
            .Run();
    });
    if (placed.code != StoreCode::Ok)
        return placed;
    const std::int64_t revision = NextRevision(found.uid);
    ItemChanged(idx, revision);
    ContentChanged(cat, revision);
    ContentChanged(to, revision);
    durable.Commit(tx);
    Tell(user, revision);
    // The old category loses what the target gains, so the user's total stays the same.
    Track(found.uid, cat, {-moving.items, -moving.bytes});
    Track(found.uid, to, moving);
    Invalidate(cat);
    Invalidate(to);
    return {StoreCode::Ok, 0, "", revision};
}

StoreResult SqliteStorage::SetPosition(const std::string& user, std::int64_t cat, std::int64_t idx,
                                       std::int64_t pos, ChangeBase base) {
    return ChangePlace(user, cat, idx, base, [&](UserTree& tree, const Item& item) {
        return SetItemPosition(tree, cat, item, pos);
    });
}

StoreResult SqliteStorage::SetFolderExpanded(const std::string& user, std::int64_t idx,
                                             bool expanded) {
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    // The expanded flag raises no revision, tells no follower and changes no usage, since it is
    // not counted in row bytes. Only the rendered lists are refreshed.
    const UserItem found =
        FindUserItem(user, idx, ItemKind::Folder, std::nullopt, "no such folder");
    if (!found.ok())
        return found.refusal;
    const Item& item = found.item;
    Transaction tx(db_);
    db_.Prepare("UPDATE items SET expanded = ?1 WHERE idx = ?2")
        .Bind(1, expanded ? 1 : 0)
        .Bind(2, idx)
        .Run();
    durable.Commit(tx);
    Invalidate(item.category);
    return {};
}

}  // namespace fav::server

namespace fav::server {

StoreFigures SqliteStorage::Figures() {
    StoreFigures figures;
    figures.backend = "sqlite";
    const ReadConnections::Figures readers = readers_.Now();
    // The writing connection is always open.
    figures.connectionsOpen = readers.leased + readers.idle + 1;
    figures.connectionsIdle = readers.idle;
    figures.cachedCategories = lists_.size();
    figures.renderWaiters = lists_.waiting();
    return figures;
}

void SqliteStorage::Ping() {
    // A connection of its own, opened afresh and never creating: the ones
    // kept open would go on reading a file that was removed or replaced
    // under the server (and its changes would be lost at the next start).
    sqlite3* raw = nullptr;
    // Read-only without CREATE, so a missing file fails here instead of being made empty.
    const int opened =
        sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close_v2);
    if (opened != SQLITE_OK)
        throw DbError(std::string("cannot open ") + path_.string() + ": " + sqlite3_errstr(opened));
    // A writer holding a lock gets 2 s, not the 5 s of a Db connection.
    sqlite3_busy_timeout(raw, 2000);
    const int read =
        sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (read != SQLITE_OK)
        throw DbError(std::string("cannot read ") + path_.string() + ": " + sqlite3_errmsg(raw));
}

}  // namespace fav::server

namespace fav::server {

StoreResult SqliteStorage::SetDisabled(const std::string& user, bool disabled) {
    DurableCommit durable(commits_);
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    // RETURNING uid tells whether the name matched. The flag raises no revision and touches no
    // cached list, since it is not part of the synced data.
    Statement& st = db_.Prepare("UPDATE users SET disabled = ?2 WHERE name = ?1 RETURNING uid");
    st.Bind(1, user).Bind(2, disabled ? 1 : 0);
    const bool found = st.Step();
    st.Reset();
    if (!found)
        return {StoreCode::NoUser, 0, "no such id"};
    durable.Commit(tx);
    return {};
}

}  // namespace fav::server
