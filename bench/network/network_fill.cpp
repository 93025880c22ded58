/*
 * Seeds a new server database for the network benchmark before the server runs.
 * FillNetworkDatabase first makes every account through SqliteStorage, each a user with a password
 * hash and one category. It then lets that storage go and writes the folder and site rows of the
 * tree accounts straight into the items table over a raw Db connection. AddAccount and FillItems
 * each set the session key from the account's user before they encrypt anything.
 */
#include "network_fill.h"

#include <cstdio>
#include <exception>
#include <map>
#include <vector>

#include "server/accounts/password_hash.h"
#include "server/storage/sqlite/sqlite_db.h"
#include "server/storage/sqlite/sqlite_storage.h"
#include "service/cipher.h"
#include "service/session_state.h"

namespace fav::bench {
namespace {

using server::StoreCode;

// Returns the new category's index, or 0 when the user or the category could not be stored.
std::int64_t AddAccount(server::SqliteStorage& storage, const std::string& user, int iterations,
                        const std::string& category) {
    // Set before the EncryptText calls below, so the password and category are enciphered after
    // this user's key is in place.
    Session().SessionCipherKey = DeriveSessionKey(user);
    const std::string pwd = EncryptText(kNetworkPassword);
    if (storage.AddUser(user, server::HashPassword(pwd, iterations)).code != StoreCode::Ok)
        return 0;
    const server::StoreResult added = storage.AddCategory(user, EncryptText(category));
    return added.code == StoreCode::Ok ? added.index : 0;
}

// The items of one category in one transaction: the first 100 folders at the
// top, every other one inside an earlier one, each holding its sites.
void FillItems(server::Db& db, const NetworkAccount& account, std::int64_t cat) {
    Session().SessionCipherKey = DeriveSessionKey(account.user);
    server::Transaction tx(db);
    // Sort numbers start at 1 under each parent and rise in insertion order.
    std::map<std::int64_t, std::int64_t> lastSortNo;  // by parent
    std::vector<std::int64_t> folderIdx(static_cast<std::size_t>(account.folders) + 1, 0);
    int site = 0;
    for (int folder = 1; folder <= account.folders; ++folder) {
        // Folders 1 to 100 sit at the top (number 0), so kTree1k's 50 folders all do. A later
        // folder picks an earlier one in 1..folder-1. For example, folder 101 gets 1 + 799819 %
        // 100 = 20.
        const int parentNumber = folder <= 100 ? 0 : 1 + (folder * 7919) % (folder - 1);
        const std::int64_t parent = folderIdx[static_cast<std::size_t>(parentNumber)];
        db.Prepare(
              "INSERT INTO items (category, parent, sortno, is_folder, expanded, name) "
              "VALUES (?1, ?2, ?3, 1, 1, ?4)")
            .Bind(1, cat)
            .Bind(2, parent)
            .Bind(3, ++lastSortNo[parent])
            .Bind(4, EncryptText("폴더 " + std::to_string(folder)))
            .Run();
        const std::int64_t idx = db.LastInsertRowId();
        folderIdx[static_cast<std::size_t>(folder)] = idx;
        for (int i = 0; i < account.sitesPerFolder; ++i) {
            const std::string n = std::to_string(++site);
            // The site counter runs across folders. Every third site gets a login and every second
            // a keyword; the rest store empty strings.
            const bool login = site % 3 == 0;
            db.Prepare(
                  "INSERT INTO items (category, parent, sortno, is_folder, expanded, name, url, "
                  "keyword, login_id, login_pwd) VALUES (?1, ?2, ?3, 0, 0, ?4, ?5, ?6, ?7, ?8)")
                .Bind(1, cat)
                .Bind(2, idx)
                .Bind(3, ++lastSortNo[idx])
                .Bind(4, EncryptText("사이트 " + n + " 바로가기"))
                .Bind(5, EncryptText("https://www.site" + n + ".co.kr/member/index.html"))
                .Bind(6, site % 2 == 0 ? EncryptText("키워드 " + n) : std::string())
                .Bind(7, login ? EncryptText("user" + n) : std::string())
                .Bind(8, login ? EncryptText("비밀번호" + n + "!") : std::string())
                .Run();
        }
    }
    tx.Commit();
}

}  // namespace

std::string WorkAccount(int number) {
    return "network" + std::to_string(number);
}

bool FillNetworkDatabase(const std::filesystem::path& db, bool largeTree) {
    try {
        std::int64_t cat1k = 0;
        // Starts at -1 rather than 0, so the check below fails only when the large tree was asked
        // for and its account failed.
        std::int64_t cat100k = -1;  // not asked for
        {
            server::SqliteStorage storage(db);
            cat1k = AddAccount(storage, kTree1k.user, server::kDefaultPasswordIterations, "천");
            if (largeTree) {
                cat100k =
                    AddAccount(storage, kTree100k.user, server::kDefaultPasswordIterations, "십만");
            }
            for (int i = 0; i < kWorkAccounts; ++i) {
                // A failed work account zeroes cat1k, so one check covers it.
                if (AddAccount(storage, WorkAccount(i), 1, kWorkCategory) == 0)
                    cat1k = 0;
            }
        }
        if (cat1k == 0 || cat100k == 0) {
            std::fprintf(stderr, "network_bench: the accounts could not be made\n");
            return false;
        }
        // The storage object has been destroyed at the end of the block above before this
        // connection opens the same file.
        server::Db raw(db);
        FillItems(raw, kTree1k, cat1k);
        if (largeTree)
            FillItems(raw, kTree100k, cat100k);
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "network_bench: %s\n", error.what());
        return false;
    }
}

}  // namespace fav::bench
