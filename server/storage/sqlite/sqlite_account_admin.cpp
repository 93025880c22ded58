// The operator's side of the SQLite store: the account list, the disabled
// mark, the database in figures, and the time of each login.
#include "server/storage/sqlite/sqlite_storage.h"

namespace fav::server {
namespace {

// Each item's texts plus 64, as the byte limits count an item.
constexpr const char* kItemBytes =
    "length(i.name) + length(i.url) + length(i.keyword) + length(i.login_id) + "
    "length(i.login_pwd) + 64";

}  // namespace

void SqliteStorage::NoteLogin(const std::string& user) {
    // Not made durable by itself: a crash may lose the time of the last
    // login, which tells the operator something and proves nothing; the next
    // change's sync takes it along.
    std::lock_guard lock(mutex_);
    db_.Prepare(
           "UPDATE users SET last_login = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE name = ?1")
        .Bind(1, user)
        .Run();
}

std::vector<AccountRow> SqliteStorage::Accounts() {
    auto reader = readers_.Acquire();
    static const std::string sql =
        std::string(
            "SELECT u.name, u.created_at, COALESCE(u.last_login, ''), u.disabled, "
            "(SELECT count(*) FROM categories c WHERE c.uid = u.uid), "
            "COALESCE(sum(i.is_folder), 0), COALESCE(sum(1 - i.is_folder), 0), "
            "COALESCE(sum(") +
        kItemBytes +
        "), 0) FROM users u LEFT JOIN categories c ON c.uid = u.uid LEFT JOIN items i ON "
        "i.category = c.idx GROUP BY u.uid ORDER BY u.uid";
    Statement& st = reader->Prepare(sql.c_str());
    std::vector<AccountRow> rows;
    while (st.Step()) {
        rows.push_back({std::string(st.Text(0)), std::string(st.Text(1)), std::string(st.Text(2)),
                        st.Int(3) != 0, st.Int(4), st.Int(5), st.Int(6), st.Int(7)});
    }
    return rows;
}

DatabaseSummary SqliteStorage::Summary() {
    auto reader = readers_.Acquire();
    DatabaseSummary summary;
    reader->Exec("BEGIN");
    try {
        Statement& users = reader->Prepare(
            "SELECT count(*), COALESCE(sum(disabled), 0), COALESCE(max(last_login), '') FROM "
            "users");
        if (users.Step()) {
            summary.accounts = users.Int(0);
            summary.disabled = users.Int(1);
            summary.lastLogin = std::string(users.Text(2));
        }
        users.Reset();
        Statement& categories = reader->Prepare("SELECT count(*) FROM categories");
        if (categories.Step())
            summary.categories = categories.Int(0);
        categories.Reset();
        static const std::string itemsSql =
            std::string(
                "SELECT COALESCE(sum(i.is_folder), 0), COALESCE(sum(1 - i.is_folder), 0), "
                "COALESCE(sum(") +
            kItemBytes + "), 0) FROM items i";
        Statement& items = reader->Prepare(itemsSql.c_str());
        if (items.Step()) {
            summary.folders = items.Int(0);
            summary.sites = items.Int(1);
            summary.bytes = items.Int(2);
        }
        items.Reset();
        Statement& size = reader->Prepare(
            "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
        if (size.Step())
            summary.databaseBytes = size.Int(0);
        size.Reset();
    } catch (...) {
        reader->Exec("ROLLBACK");
        throw;
    }
    reader->Exec("ROLLBACK");
    return summary;
}

}  // namespace fav::server
