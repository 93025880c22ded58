// The favorite_list answer of a large category, from the server's side: a
// category of 100 000 sites in 5 000 folders (the client's load benchmark's
// shape) written straight into the storage, then
//   - in this process: the list rendered anew (after a change) and taken
//     from the cache;
//   - over loopback from favorite-server: the first answer after a start,
//     the cached answer, and the answer as a client meets it after its login
//     (login_check, category_list, then favorite_list at once), and that
//     category_list, which the login's list warming may hold up, each as the
//     time to the first byte and to the last, read raw (no decoding), and
//     that whole sequence from the login's start.
//
//   favorite-server-list-bench [--server EXE] [--folders N] [--sites-per-folder N]
//       [--runs N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/accounts/password_hash.h"
#include "server/storage/sqlite/sqlite_storage.h"
#include "server_process.h"
#include "service/cipher.h"
#include "service/operations.h"
#include "service/session_state.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kUser[] = "listbench";

struct Options {
    std::string server = FAVORITE_SERVER_EXE;
    std::string data = FAVORITE_SERVER_DATA_DIR;
    int folders = 5000;
    int sitesPerFolder = 20;
    int runs = 5;
};

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this thread: unlike the wall time, not stretched by the other
// work on a shared machine.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The load benchmark's category: 100 top-level folders, every other one
// inside an earlier one, each with its sites. Returns the category and one
// folder's index (to change, so the cached list goes).
std::pair<std::int64_t, std::int64_t> Fill(const std::filesystem::path& db, const Options& o) {
    using fav::server::StoreCode;
    fav::Session().SessionCipherKey = fav::DeriveSessionKey(kUser);
    auto cipher = [](const std::string& plain) {
        return plain.empty() ? std::string() : fav::EncryptText(plain);
    };
    fav::server::SqliteStorage storage(db);
    if (storage.AddUser(kUser, fav::server::HashPassword(fav::EncryptText("pw"), 1000)).code !=
        StoreCode::Ok) {
        return {0, 0};
    }
    const auto category = storage.AddCategory(kUser, cipher("벤치마크"));
    std::vector<std::int64_t> folderIdx(static_cast<std::size_t>(o.folders) + 1, 0);
    int site = 0;
    for (int folder = 1; folder <= o.folders; ++folder) {
        const int parent = folder <= 100 ? 0 : 1 + (folder * 7919) % (folder - 1);
        const auto added = storage.AddFolder(kUser, category.index, folderIdx[parent],
                                             cipher("폴더 " + std::to_string(folder)));
        folderIdx[folder] = added.index;
        for (int i = 0; i < o.sitesPerFolder; ++i) {
            const std::string n = std::to_string(++site);
            const bool login = site % 3 == 0;
            storage.AddSite(
                kUser, category.index, added.index,
                {cipher("사이트 " + n + " 바로가기"),
                 cipher("https://www.site" + n + ".co.kr/member/index.html"),
                 cipher(site % 2 == 0 ? "키워드 " + n : ""), cipher(login ? "user" + n : ""),
                 cipher(login ? "비밀번호" + n + "!" : "")});
        }
    }
    return {category.index, folderIdx[1]};
}

// ---- over loopback -----------------------------------------------------------

struct Fetched {
    int status = 0;
    double firstByteMs = 0, wholeMs = 0;
    std::size_t bytes = 0;
};

// One GET on a new connection that the server closes after the answer.
Fetched Fetch(int port, const std::string& pathAndQuery) {
    Fetched result;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const Clock::time_point start = Clock::now();
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        return result;
    }
    const std::string request =
        "GET /" + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return result;
    }
    std::vector<char> chunk(1 << 20);
    std::string head;
    for (;;) {
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0)
            break;
        if (result.bytes == 0)
            result.firstByteMs = MsSince(start);
        if (head.size() < 12)
            head.append(chunk.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 12));
        result.bytes += static_cast<std::size_t>(n);
    }
    result.wholeMs = MsSince(start);
    ::close(fd);
    if (head.size() >= 12)
        result.status = std::atoi(head.c_str() + 9);
    return result;
}

std::string Path(fav::Op op, const std::vector<std::string>& values) {
    return fav::BuildRequestUrl("", op, kUser, values);
}

void PrintFetch(const char* what, const Fetched& f) {
    std::printf("%-52s %9.1f ms %9.1f ms %10zu  %d\n", what, f.firstByteMs, f.wholeMs, f.bytes,
                f.status);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--server")
            o.server = argv[i + 1];
        else if (arg == "--folders")
            o.folders = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--sites-per-folder")
            o.sitesPerFolder = std::max(0, std::atoi(argv[i + 1]));
        else if (arg == "--runs")
            o.runs = std::max(1, std::atoi(argv[i + 1]));
    }
    // tmpfs where there is one: the fill commits every add.
    const std::filesystem::path root = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    const std::filesystem::path dir = root / ("favorite-list-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path db = dir / "bench.db";

    std::printf("filling %d folders and %d sites ...\n", o.folders, o.folders * o.sitesPerFolder);
    std::fflush(stdout);
    const Clock::time_point fillStart = Clock::now();
    const auto [cat, folder] = Fill(db, o);
    if (cat == 0) {
        std::fprintf(stderr, "list-bench: the fill failed\n");
        return 1;
    }
    std::printf("filled in %.1f s on %u CPUs (shared)\n\n", MsSince(fillStart) / 1000,
                std::thread::hardware_concurrency());

    // In this process: the storage alone.
    {
        fav::server::SqliteStorage storage(db);
        std::shared_ptr<const std::string> list;
        std::vector<double> rendered, renderedCpu, cached;
        Clock::time_point start = Clock::now();
        double cpu = ThreadCpuMs();
        storage.FavoriteList(kUser, cat, false, list);
        const double first = MsSince(start);
        const double firstCpu = ThreadCpuMs() - cpu;
        for (int i = 0; i < o.runs; ++i) {
            storage.SetFolderExpanded(kUser, folder, i % 2 == 0);  // the cached list goes
            start = Clock::now();
            cpu = ThreadCpuMs();
            storage.FavoriteList(kUser, cat, false, list);
            rendered.push_back(MsSince(start));
            renderedCpu.push_back(ThreadCpuMs() - cpu);
            start = Clock::now();
            storage.FavoriteList(kUser, cat, false, list);
            cached.push_back(MsSince(start));
        }
        std::printf("storage, in process (median of %d)            time    its CPU\n", o.runs);
        std::printf(
            "  first list of a fresh storage                %9.1f ms %6.1f ms (%zu bytes)\n", first,
            firstCpu, list->size());
        std::printf("  rendered anew after a change                 %9.1f ms %6.1f ms\n",
                    Median(rendered), Median(renderedCpu));
        std::printf("  from the cache                               %9.3f ms\n\n", Median(cached));
    }

    // Over loopback: a fresh server process each time for the first answers.
    const std::string list = Path(fav::Op::FavoriteList, {std::to_string(cat)});
    const std::string login =
        Path(fav::Op::LoginCheck, {fav::EncryptText("pw")});  // the session key is kUser's
    const std::string categories = Path(fav::Op::GetCategoryList, {});
    std::printf("%-52s %12s %12s %10s %s\n", "favorite_list over loopback", "first byte",
                "last byte", "bytes", "status");
    std::vector<Fetched> firsts, categoryLists, afterLogin, cachedRuns;
    std::vector<double> loginToList;
    // Without sessions: these raw requests carry no cookie (with sessions
    // every answer would be 401, and the figures those of the refusal).
    const std::vector<std::string> open = {"--sessions", "off"};
    for (int i = 0; i < std::min(o.runs, 3); ++i) {
        {
            fav::bench::ServerProcess server(o.server, db.string(), o.data, "/dev/null", open);
            if (server.port() == 0) {
                std::fprintf(stderr, "list-bench: the server did not start\n");
                return 1;
            }
            firsts.push_back(Fetch(server.port(), list));
            for (int r = 0; r < o.runs; ++r)
                cachedRuns.push_back(Fetch(server.port(), list));
        }
        {
            fav::bench::ServerProcess server(o.server, db.string(), o.data, "/dev/null", open);
            const Clock::time_point start = Clock::now();
            Fetch(server.port(), login);
            categoryLists.push_back(Fetch(server.port(), categories));
            afterLogin.push_back(Fetch(server.port(), list));
            loginToList.push_back(MsSince(start));
        }
    }
    auto median = [](const std::vector<Fetched>& runs) {
        std::vector<double> first, whole;
        for (const Fetched& f : runs) {
            first.push_back(f.firstByteMs);
            whole.push_back(f.wholeMs);
        }
        Fetched m = runs.front();
        m.firstByteMs = Median(first);
        m.wholeMs = Median(whole);
        return m;
    };
    PrintFetch("  first after the server's start", median(firsts));
    PrintFetch("  category_list right after login_check", median(categoryLists));
    PrintFetch("  first after login_check and category_list", median(afterLogin));
    PrintFetch("  cached", median(cachedRuns));
    std::printf("%-52s %22.1f ms\n", "  login_check + category_list + favorite_list",
                Median(loginToList));
    std::printf("(medians: %zu starts, %zu cached answers)\n", firsts.size(), cachedRuns.size());

    std::error_code ec;
    if (std::getenv("LIST_BENCH_KEEP") == nullptr)
        std::filesystem::remove_all(dir, ec);
    // Figures of refusals are no figures: a server that stops answering
    // these requests fails the run.
    for (const auto* runs : {&firsts, &categoryLists, &afterLogin, &cachedRuns}) {
        for (const Fetched& fetched : *runs) {
            if (fetched.status != 200) {
                std::fprintf(stderr, "list-bench: an answer had status %d\n", fetched.status);
                return 1;
            }
        }
    }
    return 0;
}
