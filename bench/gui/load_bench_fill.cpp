/*
 * Fills a SQLite store with one user's benchmark category and returns its index, or 0 on any
 * failure. FillStorage sets the session key derived from the user, then adds the user, one
 * category, the folders and their sites, with every non-empty text passed through EncryptText.
 * FillCategory runs that fill in a forked child and reads the index back through a pipe.
 */
#include "load_bench_fill.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "server/accounts/password_hash.h"
#include "server/storage/sqlite/sqlite_storage.h"
#include "service/cipher.h"
#include "service/session_state.h"

namespace fav::bench {
namespace {

std::int64_t FillStorage(const std::filesystem::path& db, const char* user, int folders,
                         int sitesPerFolder) {
    using fav::server::StoreCode;
    // Set before the first EncryptText call below, so every stored text is enciphered after the
    // key for this user is in place.
    fav::Session().SessionCipherKey = fav::DeriveSessionKey(user);
    auto cipher = [](const std::string& plain) {
        // Empty texts stay empty, so a site's unset keyword, login or password is stored as
        // nothing rather than as ciphertext.
        return plain.empty() ? std::string() : fav::EncryptText(plain);
    };
    fav::server::SqliteStorage storage(db, FillLimits());
    const std::string pwd = fav::EncryptText("bench password");
    if (storage.AddUser(user, fav::server::HashPassword(pwd, 1000)).code != StoreCode::Ok)
        return 0;
    const fav::server::StoreResult category = storage.AddCategory(user, cipher("벤치마크"));
    if (category.code != StoreCode::Ok)
        return 0;
    const std::int64_t cat = category.index;

    std::vector<std::int64_t> folderIdx(static_cast<std::size_t>(folders) + 1, 0);
    int siteNumber = 0;
    for (int folder = 1; folder <= folders; ++folder) {
        // Folders 1 to 100 sit at the top (folderIdx[0] is 0); each later folder hangs under an
        // earlier one, e.g. folder 101: 1 + (101*7919) % 100 = 1 + 19 = folder 20, always already
        // added since the result lies in 1..folder-1.
        const int parent = folder <= 100 ? 0 : 1 + (folder * 7919) % (folder - 1);
        const fav::server::StoreResult added =
            storage.AddFolder(user, cat, folderIdx[static_cast<std::size_t>(parent)],
                              cipher("폴더 " + std::to_string(folder)));
        if (added.code != StoreCode::Ok)
            return 0;
        folderIdx[static_cast<std::size_t>(folder)] = added.index;
        for (int i = 0; i < sitesPerFolder; ++i) {
            const std::string n = std::to_string(++siteNumber);
            // Every third site carries a login and password; every even one a keyword.
            const bool login = siteNumber % 3 == 0;
            const fav::server::SiteTexts texts{
                cipher("사이트 " + n + " 바로가기"),
                cipher("https://www.site" + n + ".co.kr/member/index.html"),
                cipher(siteNumber % 2 == 0 ? "키워드 " + n : ""), cipher(login ? "user" + n : ""),
                cipher(login ? "비밀번호" + n + "!" : "")};
            if (storage.AddSite(user, cat, added.index, texts).code != StoreCode::Ok)
                return 0;
        }
    }
    return cat;
}

}  // namespace

std::int64_t FillCategory(const std::filesystem::path& db, const char* user, int folders,
                          int sitesPerFolder) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 0;
    const pid_t child = fork();
    if (child < 0)
        return 0;
    // The child sets the session key and opens the store, so neither touches this process's state.
    if (child == 0) {
        close(pipeFds[0]);
        std::int64_t cat = 0;
        try {
            cat = FillStorage(db, user, folders, sitesPerFolder);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "fill: %s\n", error.what());
        }
        const bool written = write(pipeFds[1], &cat, sizeof cat) == sizeof cat;
        // The child exits 0 only when it wrote a non-zero index.
        _exit(written && cat != 0 ? 0 : 1);
    }
    close(pipeFds[1]);
    std::int64_t cat = 0;
    if (read(pipeFds[0], &cat, sizeof cat) != sizeof cat)
        cat = 0;
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The index counts only when the child exited 0; a short read or failed child yields 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? cat : 0;
}

}  // namespace fav::bench
