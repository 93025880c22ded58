// What keeping the local copy costs a load: packing the shown category on
// the window's thread (the only part there), then on the keeper's thread
// encoding, sealing and writing it, and at an offline login opening it
// (the key's derivation apart) and unpacking it for the tree. Beside the
// parse of the same category's favorite_list answer, which every load pays
// anyway. Run by hand:
//   build/bench/model/offline_copy_bench [SITES…]   (default 10000 100000)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/favorite_list.h"
#include "model/node_keys.h"
#include "model/offline_copy.h"
#include "model/offline_lists.h"
#include "service/cipher.h"
#include "service/session_state.h"
#include "vault/copy_seal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed since start as a double, so phases shorter than a millisecond still show in
// the table's one decimal place.
double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A category of `count` sites of ordinary length in folders of 50.
fav::FavoriteList MakeList(int count) {
    fav::FavoriteList list;
    list.framed = true;
    list.sites = std::make_shared<fav::SiteInfos>();
    for (int i = 0; i < count; ++i) {
        // Folder ids start at 1'000'000 and advance every 50 sites. For example, i = 0..49 go to
        // 1'000'000 and i = 50 to 1'000'001. The folder node is appended when i % 50 == 0, so each
        // folder precedes its own sites in the tree.
        const int folder = 1'000'000 + i / 50;
        if (i % 50 == 0)
            list.tree.Append(fav::TreeNode{fav::FolderKey(folder), "root",
                                           "폴더 " + std::to_string(folder),
                                           fav::NodeImage::ClosedFolder});
        // Site keys are 1-based (i + 1), matching idx below, so site i = 0 gets SiteKey(1).
        const std::string key = fav::SiteKey(i + 1);
        list.tree.Append(fav::TreeNode{key, fav::FolderKey(folder),
                                       "즐겨찾기 사이트 " + std::to_string(i),
                                       fav::NodeImage::Site});
        auto site = list.sites->Add(key);
        site->idx = i + 1;
        site->folder_idx = folder;
        site->sitename = "즐겨찾기 사이트 " + std::to_string(i);
        // i % 977 spreads the hosts over 977 names so URLs are not all alike, while the id keeps
        // each one distinct.
        site->url = "https://www.example" + std::to_string(i % 977) +
                    ".com/path/to/page?id=" + std::to_string(i);
        site->keyword = "키워드";
        // Only every fourth site (i = 0, 4, 8, …) carries login fields, so a quarter of the
        // entries are the longer kind.
        if (i % 4 == 0) {
            site->loginid = "user" + std::to_string(i);
            site->loginpwd = "~fp1~AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
        }
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {10'000, 100'000};
    std::string folderPattern =
        (std::filesystem::temp_directory_path() / "offline-copy-bench-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why the pattern is held in a mutable
    // std::string.
    const std::filesystem::path folder = ::mkdtemp(folderPattern.data());
    // Set once, before any category is packed, sealed or enciphered in the loop.
    fav::Session().SessionCipherKey = fav::DeriveSessionKey("benchuser");
    const fav::CopySalt salt = fav::NewCopySalt();
    // Key derivation is timed once, apart from the per-category rows, since it does not grow with
    // the category's size.
    const auto deriveStart = Clock::now();
    const auto key = fav::DeriveCopyKey("an account password", salt);
    std::printf("key derivation (Argon2id 64 MiB, 3 passes): %.0f ms\n", Since(deriveStart));
    std::printf("%9s %10s %9s %9s %9s %9s %9s %11s\n", "sites", "copy MB", "pack ms", "seal ms",
                "write ms", "open ms", "unpack ms", "pack/parse");
    for (const int count : counts) {
        const fav::FavoriteList list = MakeList(count);
        auto start = Clock::now();
        fav::OfflineLists lists;
        lists.userId = "benchuser";
        lists.tabs = {{"cat1", "즐겨찾기"}};
        lists.selectedKey = "cat1";
        // Slot 1 holds the single category; OfflineFavorites(*decoded, 1) below reads it back from
        // the same index.
        lists.lists[1] = fav::PackList(list.tree, *list.sites);
        const double pack = Since(start);

        start = Clock::now();
        // The seal figure covers encoding to plain text and sealing together.
        const std::string plain = fav::EncodeOfflineLists(lists);
        const std::string sealed = fav::SealCopy(*key, salt, plain);
        const double seal = Since(start);

        const std::filesystem::path file = folder / "bench.copy";
        start = Clock::now();
        const std::string failed = fav::WriteCopyFile(file, sealed);
        const double write = Since(start);
        if (!failed.empty()) {
            std::fprintf(stderr, "%s\n", failed.c_str());
            return 1;
        }

        // The open figure covers reading the file from disk, opening the seal and decoding, all in
        // one span.
        start = Clock::now();
        const fav::CopyBytes read = fav::ReadCopyFile(file);
        fav::CopyProblem problem = fav::CopyProblem::None;
        // problem would say why OpenCopy gave nothing; here only whether a result came back
        // matters, and that is checked below.
        const std::optional<std::string> opened = fav::OpenCopy(*key, read.bytes, &problem);
        const std::optional<fav::OfflineLists> decoded =
            opened ? fav::DecodeOfflineLists(*opened) : std::nullopt;
        const double open = Since(start);
        start = Clock::now();
        const std::optional<fav::FavoriteList> back =
            decoded ? fav::OfflineFavorites(*decoded, 1) : std::nullopt;
        const double unpack = Since(start);
        // A failure at any step on the way back leaves back empty. A site count other than the one
        // packed also ends the run, so no row is printed for a copy that did not round-trip.
        if (!back || back->sites->Count() != count) {
            std::fprintf(stderr, "the copy did not come back whole\n");
            return 1;
        }

        // The parse a load pays anyway, for the ratio: the same category as a
        // favorite_list answer, every text enciphered as the service keeps it.
        fav::FavoriteListWriter writer;
        // Building and enciphering the answer stays outside the timed span; only ParseFavoriteList
        // is measured.
        for (const auto& site : *list.sites) {
            const std::string name = fav::EncryptText(site->sitename);
            const std::string url = fav::EncryptText(site->url);
            const std::string keyword = fav::EncryptText(site->keyword);
            const std::string loginId = fav::EncryptText(site->loginid);
            const std::string loginPwd = fav::EncryptText(site->loginpwd);
            writer.AddSite(site->idx, 0, {name, url, keyword, loginId, loginPwd});
        }
        const std::string answer = std::move(writer).Finish();
        start = Clock::now();
        const fav::FavoriteList parsed = fav::ParseFavoriteList(answer, false);
        const double parse = Since(start);

        std::printf("%9d %10.1f %9.1f %9.1f %9.1f %9.1f %9.1f %10.2fx\n", count,
                    static_cast<double>(sealed.size()) / 1e6, pack, seal, write, open, unpack,
                    pack / std::max(parse, 0.001));
        // parsed is held only so the parse is performed and timed; the cast marks it as used.
        static_cast<void>(parsed);
    }
    // Removes the scratch folder together with the copy file written into it.
    std::filesystem::remove_all(folder);
    return 0;
}
