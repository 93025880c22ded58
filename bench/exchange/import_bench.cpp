// The whole import of a bookmark HTML file of 10 000 sites in 500 folders
// with Korean names into favorite-server on loopback: the file read and
// prepared, the category created, every folder and site enciphered and sent
// (the server stores each change durably before it answers). When buku is
// installed, `buku --nostdin --tacit -i` (--tacit: no questions) of the same file into its own
// database runs in the same process for comparison. The import is sent as the program sends
// it (import_through_service.h); bench/network/run.sh runs the same over a slow link. Run:
// build/bench/exchange/import_bench

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "import_through_service.h"
#include "sample_bookmark_export.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/service_client.h"
#include "service/session_state.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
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

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "favimport-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return Fail("no temporary folder");
    const fs::path dir = pattern;
    const fs::path file = dir / "bookmarks.html";
    std::ofstream(file, std::ios::binary) << fav::bench::MakeSampleExport();

    int result = 0;
    {
        Server server(dir / "favorite.db");
        if (server.baseUrl().empty())
            return Fail("favorite-server did not start");
        const std::string user = "importbench";
        const std::string pwd = fav::EncryptWithKey(fav::DeriveSessionKey(user), "비밀번호 1234");
        if (fav::HttpGet(fav::BuildRequestUrl(server.baseUrl(), fav::Op::AddUser, user, {pwd})) !=
                "OK" ||
            fav::HttpGet(
                fav::BuildRequestUrl(server.baseUrl(), fav::Op::LoginCheck, user, {pwd})) != "OK")
            return Fail("no account");
        fav::Session().CurrentUserId = user;
        fav::Session().SessionCipherKey = fav::DeriveSessionKey(user);

        const fav::ServiceClient service(server.baseUrl(), &fav::HttpGet);
        const fav::bench::ImportFigures figures = fav::bench::ImportBookmarkFile(service, file);
        const fav::ImportCounts& counts = figures.counts;
        std::printf(
            "import into favorite-server: %zu requests, %.2f s in all "
            "(file read and prepared in %.3f s), %.2f ms a request\n",
            figures.requests, figures.seconds, figures.readSeconds,
            1000 * (figures.seconds - figures.readSeconds) /
                static_cast<double>(std::max<std::size_t>(figures.requests, 1)));
        std::printf("  folders %d added %d failed, sites %d added %d failed\n", counts.foldersAdded,
                    counts.foldersFailed, counts.sitesAdded, counts.sitesFailed);
        if (figures.noCategory || counts.foldersFailed + counts.sitesFailed > 0 ||
            figures.handled != figures.steps)
            result = 1;
        const double total = figures.seconds;

        const double buku = fav::bench::RunBuku(file, dir / "buku");
        if (buku < 0) {
            std::printf("buku: not installed or failed, no comparison\n");
        } else {
            std::printf("buku --nostdin --tacit -i: %.2f s; this import takes %.1fx buku's time\n",
                        buku, total / buku);
        }
    }
    std::error_code ignored;  // a left-over folder in /tmp harms nothing
    fs::remove_all(dir, ignored);
    return result;
}
