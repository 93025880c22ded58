// The whole import of a bookmark HTML file of 10 000 sites in 500 folders
// with Korean names into favorite-server on loopback: the file read and
// prepared, the category created, every folder and site enciphered and sent
// (the server stores each change durably before it answers), once one
// request at a time and once with 8 in flight. When buku is
// installed, `buku --nostdin --tacit -i` (--tacit: no questions) of the same file into its own
// database runs in the same process for comparison (goal: within 3x of buku). Run:
// build/bench/exchange/import_bench [--smoke]
//
// "--smoke" imports 50 bookmarks in 10 folders and pastes 16 items: every
// import and paste must store all it sends, or the run fails.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "exchange/bookmark_html_reader.h"
#include "exchange/import_run.h"
#include "model/clipboard_paste.h"
#include "model/clipboards.h"
#include "sample_bookmark_export.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/session_state.h"
#include "service/transport_client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Requests in flight in the windowed import, as the client sends them.
constexpr std::size_t kWindow = fav::kBulkRequestsInFlight;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int Fail(const char* what) {
    std::fprintf(stderr, "import_bench: %s\n", what);
    return 1;
}

// favorite-server on a free loopback port, stopped on destruction.
class Server final {
public:
    explicit Server(const fs::path& db) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string dbText = db.string();
        const char* argv[] = {
            FAVORITE_SERVER_BINARY,   "--listen", "127.0.0.1:0", "--db", dbText.c_str(), "--data",
            FAVORITE_SERVER_DATA_DIR, nullptr};
        const int spawned = posix_spawn(&pid_, FAVORITE_SERVER_BINARY, &actions, nullptr,
                                        const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            pid_ = 0;
            ::close(out[0]);
            return;
        }
        std::string line;
        char c = 0;
        while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
            line.push_back(c);
        ::close(out[0]);  // the server writes nothing more to it
        std::smatch port;
        if (std::regex_search(line, port, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)")))
            baseUrl_ = "http://127.0.0.1:" + port[1].str() + "/";
    }
    ~Server() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::string& baseUrl() const { return baseUrl_; }

private:
    pid_t pid_ = 0;
    std::string baseUrl_;
};

// A folder of its own in the temporary folder, removed however the run ends.
struct ScratchFolder {
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "favimport-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;  // a left-over folder in /tmp harms nothing
        fs::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    fs::path path;
};

// `buku --nostdin --tacit -i FILE` into a database of its own; seconds, or -1.
double RunBuku(const fs::path& file, const fs::path& dataHome) {
    const std::string command = "command -v buku >/dev/null 2>&1 || exit 127; XDG_DATA_HOME='" +
                                dataHome.string() + "' buku --nostdin --tacit -i '" +
                                file.string() + "' </dev/null >/dev/null 2>&1";
    const Clock::time_point start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = SecondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
    const int folders = smoke ? 10 : fav::bench::kExportFolders;
    const int sitesPerFolder = smoke ? 5 : fav::bench::kExportSitesPerFolder;
    // The pasted folder holds this many folders of that many sites.
    const int pasteFolders = smoke ? 2 : 50;
    const int pasteSitesPerFolder = smoke ? 7 : 19;
    const ScratchFolder scratch;
    if (scratch.path.empty())
        return Fail("no temporary folder");
    const fs::path& dir = scratch.path;
    const fs::path file = dir / "bookmarks.html";
    std::ofstream(file, std::ios::binary) << fav::bench::MakeSampleExport(folders, sitesPerFolder);

    {
        Server server(dir / "favorite.db");
        if (server.baseUrl().empty())
            return Fail("favorite-server did not start");
        const std::string user = "importbench";
        const std::string pwd = fav::EncryptWithKey(fav::DeriveSessionKey(user), "비밀번호 1234");
        // Every request below keeps the session's cookie and counts the
        // answers that refused it: a refused run measured nothing.
        auto refused = std::make_shared<std::atomic<int>>(0);
        fav::HttpOptions transport;
        transport.onSessionEnded = [refused](const std::string&) { ++*refused; };
        if (fav::HttpGet(fav::BuildRequestUrl(server.baseUrl(), fav::Op::AddUser, user, {pwd})) !=
                "OK" ||
            fav::HttpGet(
                fav::BuildRequestUrl(server.baseUrl(), fav::Op::LoginCheck, user, {pwd})) != "OK")
            return Fail("no account");
        fav::Session().CurrentUserId = user;
        fav::Session().SessionCipherKey = fav::DeriveSessionKey(user);

        const auto added = [&](fav::Op op, const std::vector<std::string>& values) {
            return fav::IndexFromOkAnswer(fav::HttpGetWith(
                transport, fav::BuildRequestUrl(server.baseUrl(), op, user, values)));
        };
        // One whole import into a new category: one request at a time
        // (window 0, as Step sends), or with `window` requests in flight.
        const auto importOnce = [&](std::size_t window, const std::string& categoryName) {
            const Clock::time_point start = Clock::now();
            const fav::ImportedTree tree = fav::ReadBookmarkHtml(file);
            fav::ImportRun run(fav::PrepareImport(tree.items));
            const double readSeconds = SecondsSince(start);
            const std::int32_t category =
                added(fav::Op::AddCategory, {fav::EncryptText(categoryName)});
            if (category == 0) {
                std::fprintf(stderr, "import_bench: the service made no category\n");
                return -1.0;
            }
            const std::string cat = std::to_string(category);
            const fav::ImportRequests requests{
                [&](std::int32_t parent, std::string& name) {
                    return fav::ImportAnswer{
                        added(fav::Op::FavoriteFolderAdd,
                              {cat, std::to_string(parent), fav::EncryptText(name)}),
                        false};
                },
                [&](std::int32_t parent, const fav::ImportStep& site) {
                    return fav::ImportAnswer{
                        added(fav::Op::FavoriteSiteAdd,
                              {cat, std::to_string(parent), fav::EncryptText(site.name),
                               fav::EncryptText(site.url), "", "", ""}),
                        false};
                }};
            if (window == 0) {
                while (run.Step(requests)) {
                }
            } else {
                fav::ImportRunOptions options;
                options.window = window;
                run.RunInFlight(requests, options);
            }
            const double total = SecondsSince(start);
            const fav::ImportCounts& counts = run.counts();
            if (counts.foldersFailed + counts.sitesFailed > 0 || counts.foldersAdded != folders ||
                counts.sitesAdded != folders * sitesPerFolder || *refused > 0) {
                std::fprintf(stderr,
                             "import_bench: the import stored %d of %d folders and %d of %d "
                             "sites; %d requests refused for want of a session\n",
                             counts.foldersAdded, folders, counts.sitesAdded,
                             folders * sitesPerFolder, refused->load());
                return -1.0;
            }
            std::printf(
                "import into favorite-server, %s: %zu requests, %.2f s in all "
                "(file read and prepared in %.3f s), %.2f ms a request\n",
                window == 0 ? "one request at a time"
                            : (std::to_string(window) + " in flight").c_str(),
                run.total() + 1, total, readSeconds,
                1000 * (total - readSeconds) / (run.total() + 1));
            std::printf("  folders %d added %d failed, sites %d added %d failed\n",
                        counts.foldersAdded, counts.foldersFailed, counts.sitesAdded,
                        counts.sitesFailed);
            return total;
        };
        const double serial = importOnce(0, "하나씩 가져온 즐겨찾기");
        const double total = serial < 0 ? -1 : importOnce(kWindow, "가져온 즐겨찾기");
        if (serial < 0 || total < 0)
            return Fail("an import failed");
        std::printf("with %zu in flight: %.2fx the time of one at a time\n", kWindow,
                    total / serial);

        // A paste of 1 001 items (a folder holding 50 folders of 19 sites)
        // into another category, one at a time and with the window.
        {
            fav::SiteInfos list;
            fav::Clipboards clipboards;
            fav::AddCopiedNode(clipboards, &list, "fld1", "붙여넣기", "");
            int key = 2;
            for (int f = 0; f < pasteFolders; ++f) {
                const std::string folderKey = "fld" + std::to_string(key++);
                fav::AddCopiedNode(clipboards, &list, folderKey, "폴더 " + std::to_string(f),
                                   "fld1");
                for (int i = 0; i < pasteSitesPerFolder; ++i) {
                    const std::string siteKey = "site" + std::to_string(key++);
                    auto site = list.Add(siteKey);
                    site->sitename = "사이트 " + std::to_string(i);
                    site->url =
                        "https://example.com/" + std::to_string(f) + "/" + std::to_string(i);
                    fav::AddCopiedNode(clipboards, &list, siteKey, "", folderKey);
                }
            }
            const fav::ServiceClient service =
                fav::TransportServiceClient(server.baseUrl(), transport);
            const std::int32_t category =
                added(fav::Op::AddCategory, {fav::EncryptText("붙여넣은 즐겨찾기")});
            double seconds[2] = {};
            const std::size_t windows[2] = {1, kWindow};
            for (int k = 0; k < 2; ++k) {
                fav::PasteOptions options;
                options.window = windows[k];
                const Clock::time_point start = Clock::now();
                const fav::PasteResult pasted =
                    fav::PasteInFlight(service, clipboards, category, "root", options);
                seconds[k] = SecondsSince(start);
                if (pasted.count.failed > 0 || pasted.count.added != clipboards.Count() ||
                    *refused > 0) {
                    std::fprintf(stderr,
                                 "import_bench: the paste stored %d of %d items; %d requests "
                                 "refused for want of a session\n",
                                 pasted.count.added, clipboards.Count(), refused->load());
                    return Fail("a paste failed");
                }
                std::printf("paste of %d items, %zu in flight: %.2f s, %d stored, %d failed\n",
                            clipboards.Count(), windows[k], seconds[k], pasted.count.added,
                            pasted.count.failed);
            }
            std::printf("paste with %zu in flight: %.2fx the time of one at a time\n", kWindow,
                        seconds[1] / seconds[0]);
        }

        const double buku = RunBuku(file, dir / "buku-data");
        if (buku < 0) {
            std::printf("buku: not installed or failed, no comparison\n");
        } else {
            std::printf("buku --nostdin --tacit -i: %.2f s; this import takes %.1fx buku's time\n",
                        buku, total / buku);
        }
    }
    return 0;
}
