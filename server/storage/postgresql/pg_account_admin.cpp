// The operator's side of the PostgreSQL store: the account list, the
// disabled mark, the database in figures, and the time of each login.
#include "server/storage/postgresql/pg_storage.h"

namespace fav::server {

void PgStorage::NoteLogin(const std::string& user) {
    // The lambda returns 0 only so that Run has a value to hand back. A name that matches no user
    // changes nothing and is not reported.
    pool_->Run([&](PgConnection& c) {
        c.Write("UPDATE users SET last_login = now() WHERE name = $1", {user});
        return 0;
    });
}

std::vector<AccountRow> PgStorage::Accounts() {
    return pool_->Run([&](PgConnection& c) {
        // The LEFT JOINs and GROUP BY give every user one row. A user with no categories or items
        // gets zero counts, and COALESCE turns the empty sum into 0. Categories are counted in
        // their own subquery because the join repeats a category once per item. Each item costs
        // its texts' bytes plus 64, as ListRowBytes does. A null last_login reads as an empty
        // text.
        const PgResult r = c.Query(
            "SELECT u.name, to_char(u.created_at AT TIME ZONE 'UTC', "
            "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), COALESCE(to_char(u.last_login AT TIME ZONE 'UTC', "
            "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), ''), u.disabled, "
            "(SELECT count(*) FROM categories c WHERE c.uid = u.uid), "
            "count(i.idx) FILTER (WHERE i.is_folder), count(i.idx) FILTER (WHERE NOT i.is_folder), "
            "COALESCE(sum(octet_length(i.name) + octet_length(i.url) + octet_length(i.keyword) + "
            "octet_length(i.login_id) + octet_length(i.login_pwd) + 64), 0) "
            "FROM users u LEFT JOIN categories c ON c.uid = u.uid LEFT JOIN items i ON "
            "i.category = c.idx GROUP BY u.uid ORDER BY u.uid");
        std::vector<AccountRow> rows;
        for (int row = 0; row < r.Rows(); ++row) {
            // The fields follow the query's eight columns in order.
            rows.push_back({std::string(r.Text(row, 0)), std::string(r.Text(row, 1)),
                            std::string(r.Text(row, 2)), r.Bool(row, 3), r.Int(row, 4),
                            r.Int(row, 5), r.Int(row, 6), r.Int(row, 7)});
        }
        return rows;
    });
}

StoreResult PgStorage::SetDisabled(const std::string& user, bool disabled) {
    return pool_->Run([&](PgConnection& c) -> StoreResult {
        // RETURNING yields a row only when a user of that name exists, so an empty result means
        // there is no such account.
        const PgResult r = c.Write("UPDATE users SET disabled = $2 WHERE name = $1 RETURNING uid",
                                   {user, disabled});
        if (r.Empty())
            return {StoreCode::NoUser, 0, "no such id"};
        return {};
    });
}

DatabaseSummary PgStorage::Summary() {
    return pool_->Run([&](PgConnection& c) {
        // One repeatable-read snapshot makes the four queries agree with one another while other
        // sessions write. The transaction only reads, so nothing here commits it.
        PgTransaction tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        DatabaseSummary summary;
        const PgResult users = c.Query(
            "SELECT count(*), count(*) FILTER (WHERE disabled), "
            "COALESCE(to_char(max(last_login) AT TIME ZONE 'UTC', "
            "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), '') FROM users");
        summary.accounts = users.Int(0, 0);
        summary.disabled = users.Int(0, 1);
        summary.lastLogin = std::string(users.Text(0, 2));
        summary.categories = c.Query("SELECT count(*) FROM categories").Int(0, 0);
        const PgResult items = c.Query(
            "SELECT count(*) FILTER (WHERE is_folder), count(*) FILTER (WHERE NOT is_folder), "
            "COALESCE(sum(octet_length(name) + octet_length(url) + octet_length(keyword) + "
            "octet_length(login_id) + octet_length(login_pwd) + 64), 0) FROM items");
        summary.folders = items.Int(0, 0);
        summary.sites = items.Int(0, 1);
        summary.bytes = items.Int(0, 2);
        // pg_database_size is the whole database on disk, with indexes and dead rows, unlike the
        // list bytes above.
        summary.databaseBytes = c.Query("SELECT pg_database_size(current_database())").Int(0, 0);
        return summary;
    });
}

}  // namespace fav::server
