// Whether one busy account slows the others: a fresh client's favorite_list
// of a small category of another user, rendered afresh each time (p50, p99), and the server's peak
// resident memory, on an idle server and beside each attack, in one run:
//   twelve connections listing one large category renamed now and then (a
//   fresh render each time); a user with a category near the byte bound
//   listing it and renaming in
//   it on two connections; the same user renaming every 300 ms (the list
//   warming follows each burst); moves and set-positions in a folder of many
//   sites and in a tree at the depth bound on three connections; adds into a
//   category near its item limit; connections that ask for the large list and
//   never read it (with the kernel's TCP memory beside the server's).
//
//   favorite-server-fairness-bench [--server EXE] [--db URI] [--data DIR]
//       [--big-mib N] [--siblings N] [--samples N] [--phase-seconds S]
//       [--slow-readers N]
//
// EXE is started on 127.0.0.1:0 with a temporary SQLite database, or on the
// PostgreSQL database URI (which should be empty: the users are made anew).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loopback_client.h"
#include "server_process.h"
#include "service/cipher.h"
#include "service/operations.h"

namespace {

using fav::bench::Clock;
using fav::bench::Figures;
using fav::bench::Percentile;
using fav::bench::Request;
using fav::bench::Socket;
using namespace std::chrono_literals;

struct Options {
    std::string server = FAVORITE_SERVER_EXE;
    std::string data = FAVORITE_SERVER_DATA_DIR;
    std::string db;  // empty: a temporary SQLite file
    int bigMib = 48;
    int siblings = 10000;
    int samples = 600;
    double phaseSeconds = 20;
    // The item limit per category the server runs with: the sibling folder
    // fills it but for a few, so adds near it can be measured.
    int limitHeadroom = 300;
    int slowReaders = 300;
};

// One account: its id, its key, and its requests.
struct Account {
    std::string id;
    std::string key;

    explicit Account(std::string name) : id(std::move(name)), key(fav::DeriveSessionKey(id)) {}
    std::string Cipher(const std::string& plain) const { return fav::EncryptWithKey(key, plain); }
    std::string Url(fav::Op op, const std::vector<std::string>& values) const {
        return fav::BuildRequestUrl("", op, id, values);
    }
};

// A keep-alive connection that reconnects when the server closes it.
class Client final {
public:
    explicit Client(int port) : port_(port), socket_(port) {}

    // The answer's body, or "" when none came.
    std::string Call(const std::string& url, Clock::duration wait = 60s) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            int status = 0;
            std::string body;
            if (socket_.Send(Request(url, false)) &&
                socket_.ReadAnswer(Clock::now() + wait, status, &body)) {
                return body;
            }
            socket_ = Socket(port_);
        }
        return {};
    }

private:
    int port_;
    Socket socket_;
};

std::int64_t NewIndex(const std::string& answer) {
    return answer.rfind("OK,", 0) == 0 ? std::atoll(answer.c_str() + 3) : 0;
}

long ResidentKib(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
}

// Loops that run while a phase is measured.
class Load final {
public:
    void Loop(std::function<void()> step) {
        threads_.emplace_back([this, step = std::move(step)] {
            while (!stop_)
                step();
        });
    }
    ~Load() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The kernel's TCP buffer memory on the whole machine, in KiB: the "mem"
// pages of /proc/net/sockstat. On loopback both ends' buffers count.
long KernelTcpKib() {
    std::ifstream sockstat("/proc/net/sockstat");
    std::string line;
    while (std::getline(sockstat, line)) {
        if (line.rfind("TCP:", 0) != 0)
            continue;
        const std::size_t at = line.find(" mem ");
        return at == std::string::npos
                   ? 0
                   : std::atol(line.c_str() + at + 5) * (sysconf(_SC_PAGESIZE) / 1024);
    }
    return 0;
}

// The server's resident memory and the kernel's TCP memory at their highest
// while a phase runs.
class PeakMemory final {
public:
    explicit PeakMemory(pid_t pid)
        : thread_([this, pid] {
              while (!stop_) {
                  peak_ = std::max(peak_.load(), ResidentKib(pid, "VmRSS:"));
                  kernelPeak_ = std::max(kernelPeak_.load(), KernelTcpKib());
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~PeakMemory() { Stop(); }
    long StopMib() {
        Stop();
        return peak_ / 1024;
    }
    long KernelPeakMib() const { return kernelPeak_ / 1024; }

private:
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::atomic<long> kernelPeak_{0};
    std::thread thread_;
};

void PrintHeader() {
    std::printf("%-44s %7s %8s %8s %8s %6s %8s  %s\n", "phase", "samples", "p50 ms", "p99 ms",
                "max ms", "errors", "peak MiB", "load");
}

void Print(const std::string& phase, const Figures& f, long peakMib, const std::string& load) {
    std::printf("%-44s %7zu %8.2f %8.2f %8.2f %6d %8ld  %s\n", phase.c_str(), f.millis.size(),
                Percentile(f.millis, 50), Percentile(f.millis, 99),
                f.millis.empty() ? 0.0 : f.millis.back(), f.errors + f.timeouts, peakMib,
                load.c_str());
    std::fflush(stdout);
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--server")
            o.server = value;
        else if (name == "--data")
            o.data = value;
        else if (name == "--db")
            o.db = value;
        else if (name == "--big-mib")
            o.bigMib = std::atoi(value);
        else if (name == "--siblings")
            o.siblings = std::atoi(value);
        else if (name == "--samples")
            o.samples = std::atoi(value);
        else if (name == "--phase-seconds")
            o.phaseSeconds = std::atof(value);
        else if (name == "--slow-readers")
            o.slowReaders = std::atoi(value);
        else
            return false;
    }
    return argc % 2 == 1;
}

// Runs `count` calls of `make(i)` on `connections` keep-alive connections;
// returns the answers in order.
std::vector<std::string> Parallel(int port, int count, int connections,
                                  const std::function<std::string(int)>& make) {
    std::vector<std::string> answers(static_cast<std::size_t>(count));
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&] {
            Client client(port);
            for (int i = next++; i < count; i = next++)
                answers[static_cast<std::size_t>(i)] = client.Call(make(i));
        });
    }
    for (std::thread& t : threads)
        t.join();
    return answers;
}

std::string Num(std::int64_t n) {
    return std::to_string(n);
}

int Run(const Options& options, const std::filesystem::path& dir) {
    const int categoryLimit = options.siblings + options.limitHeadroom;
    fav::bench::ServerProcess server(
        options.server, options.db.empty() ? (dir / "bench.db").string() : options.db, options.data,
        (dir / "server.log").string(),
        // Without sessions: the accounts are filled and measured by id alone.
        {"--max-items-per-category", Num(categoryLimit), "--trusted-proxy", "127.0.0.1",
         "--sessions", "off"});
    if (server.port() == 0) {
        std::fprintf(stderr, "fairness-bench: %s did not start\n", options.server.c_str());
        return 1;
    }
    const int port = server.port();
    Client setup(port);
    const std::string tag = Num(getpid());
    const std::string password = "bench password";
    const auto makeUser = [&](const std::string& name, std::int64_t& cat) {
        Account user(name + tag);
        setup.Call(user.Url(fav::Op::AddUser, {user.Cipher(password)}));
        cat = NewIndex(setup.Call(user.Url(fav::Op::AddCategory, {user.Cipher("목록")})));
        return user;
    };

    // The user whose fresh list is measured: 100 sites.
    std::int64_t probeCat = 0;
    const Account probe = makeUser("probe", probeCat);
    std::int64_t probeSite = 0;
    for (int i = 0; i < 100; ++i) {
        probeSite = NewIndex(setup.Call(
            probe.Url(fav::Op::FavoriteSiteAdd,
                      {Num(probeCat), "0", probe.Cipher("사이트 " + Num(i)),
                       probe.Cipher("https://www.example-" + Num(i) + ".co.kr/"), "", "", ""})));
    }
    const std::string probeList = probe.Url(fav::Op::FavoriteList, {Num(probeCat)});

    // A category near the byte bound: sites of long texts.
    std::int64_t bigCat = 0;
    const Account big = makeUser("big", bigCat);
    const std::string longUrl = "https://example.com/" + std::string(15000, 'u');
    const std::string longName = std::string(1500, 'n');
    const auto bigSiteUrl = big.Cipher(longUrl);
    const auto bigSiteName = big.Cipher(longName);
    const std::size_t siteBytes = bigSiteUrl.size() + bigSiteName.size() + 64;
    const int bigSites = static_cast<int>((std::size_t{1} << 20) * options.bigMib / siteBytes);
    const auto bigAdds = Parallel(port, bigSites, 4, [&](int) {
        return big.Url(fav::Op::FavoriteSiteAdd,
                       {Num(bigCat), "0", bigSiteName, bigSiteUrl, "", "", ""});
    });
    std::vector<std::int64_t> bigItems;
    for (const std::string& a : bigAdds) {
        if (const std::int64_t idx = NewIndex(a))
            bigItems.push_back(idx);
    }

    // A folder of many sites and a chain of folders at the depth bound.
    std::int64_t treeCat = 0;
    const Account tree = makeUser("tree", treeCat);
    const std::int64_t many = NewIndex(
        setup.Call(tree.Url(fav::Op::FavoriteFolderAdd, {Num(treeCat), "0", tree.Cipher("많이")})));
    const std::string shortName = tree.Cipher("사이트");
    const std::string shortUrl = tree.Cipher("https://a.example/");
    const auto siblingAdds = Parallel(port, options.siblings - 70, 4, [&](int) {
        return tree.Url(fav::Op::FavoriteSiteAdd,
                        {Num(treeCat), Num(many), shortName, shortUrl, "", "", ""});
    });
    std::vector<std::int64_t> siblings;
    for (const std::string& a : siblingAdds) {
        if (const std::int64_t idx = NewIndex(a))
            siblings.push_back(idx);
    }
    std::vector<std::int64_t> chain;
    std::int64_t parent = 0;
    for (int level = 1; level <= 64; ++level) {
        parent = NewIndex(setup.Call(
            tree.Url(fav::Op::FavoriteFolderAdd, {Num(treeCat), Num(parent), tree.Cipher("층")})));
        if (parent == 0)
            break;
        chain.push_back(parent);
    }
    const std::string tooDeep = setup.Call(
        tree.Url(fav::Op::FavoriteFolderAdd, {Num(treeCat), Num(parent), tree.Cipher("층")}));

    std::printf("fresh favorite_list of 100 sites of another user, %s on %s\n",
                options.server.c_str(), options.db.empty() ? "SQLite" : "PostgreSQL");
    std::printf(
        "big category: %zu sites, about %zu MiB; folder of %zu sites; chain of %zu folders "
        "(a 65th: %s)\n",
        bigItems.size(), bigItems.size() * siteBytes >> 20, siblings.size(), chain.size(),
        tooDeep.substr(0, 40).c_str());
    if (bigItems.size() < 2 || siblings.size() < 10 || chain.size() < 2) {
        std::fprintf(stderr, "fairness-bench: the accounts could not be filled\n");
        return 1;
    }
    PrintHeader();
    // Each sample renders the list afresh: a rename of one of its sites
    // before it, outside the time taken, drops the cached one.
    long probeRenames = 0;
    const auto measure = [&] {
        return fav::bench::MeasureFreshList(
            port, probeList, options.samples, options.phaseSeconds, 10000, 5, [&] {
                setup.Call(
                    probe.Url(fav::Op::FavoriteRename,
                              {Num(probeSite), probe.Cipher("이름 " + Num(++probeRenames))}));
            });
    };
    {
        PeakMemory peak(server.pid());
        const Figures f = measure();
        Print("idle server", f, peak.StopMib(), "");
    }
    {
        // Renders at once of one large list: twelve connections list it while
        // a rename now and then makes the next lists render it afresh. Early
        // in the run, so the peak is this phase's and not an earlier one's.
        std::atomic<long> lists{0}, renames{0};
        PeakMemory peak(server.pid());
        Figures f;
        {
            Load load;
            for (int c = 0; c < 12; ++c) {
                load.Loop([&, client = std::make_shared<Client>(port)] {
                    client->Call(big.Url(fav::Op::FavoriteList, {Num(bigCat)}));
                    ++lists;
                });
            }
            load.Loop([&, client = std::make_shared<Client>(port), n = std::make_shared<long>(0)] {
                client->Call(big.Url(fav::Op::FavoriteRename,
                                     {Num(bigItems[0]), big.Cipher("이름 " + Num(++*n))}));
                ++renames;
                std::this_thread::sleep_for(200ms);
            });
            f = measure();
        }
        Print("big category: 12 connections listing", f, peak.StopMib(),
              Num(lists) + " lists, " + Num(renames) + " renames");
    }
    {
        // Slow readers: connections that ask for the large list and read
        // nothing. What the kernel holds for them is counted beside the
        // server's own memory.
        const long kernelBefore = KernelTcpKib() / 1024;
        PeakMemory peak(server.pid());
        std::vector<Socket> readers;
        const std::string ask = "GET /" + big.Url(fav::Op::FavoriteList, {Num(bigCat)}) +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (int c = 0; c < options.slowReaders; ++c) {
            Socket socket(port);
            if (socket.ok() && socket.Send(ask))
                readers.push_back(std::move(socket));
        }
        std::this_thread::sleep_for(2s);  // the answers reach the buffers
        const Figures f = measure();
        const long peakMib = peak.StopMib();
        Print(Num(static_cast<long>(readers.size())) + " slow readers of the big list", f, peakMib,
              "kernel TCP memory " + Num(kernelBefore) + " -> " + Num(peak.KernelPeakMib()) +
                  " MiB at most");
    }
    {
        std::atomic<long> lists{0}, renames{0};
        PeakMemory peak(server.pid());
        Figures f;
        {
            Load load;
            load.Loop([&, client = std::make_shared<Client>(port)] {
                client->Call(big.Url(fav::Op::FavoriteList, {Num(bigCat)}));
                ++lists;
            });
            load.Loop([&, client = std::make_shared<Client>(port), n = std::make_shared<long>(0)] {
                client->Call(big.Url(fav::Op::FavoriteRename,
                                     {Num(bigItems[static_cast<std::size_t>(*n % 2)]),
                                      big.Cipher(longName.substr(0, 1000) + Num(++*n))}));
                ++renames;
            });
            f = measure();
        }
        Print("big category: list + rename, 2 connections", f, peak.StopMib(),
              Num(lists) + " lists, " + Num(renames) + " renames");
    }
    {
        std::atomic<long> renames{0};
        PeakMemory peak(server.pid());
        Figures f;
        {
            Load load;
            load.Loop([&, client = std::make_shared<Client>(port), n = std::make_shared<long>(0)] {
                client->Call(big.Url(fav::Op::FavoriteRename,
                                     {Num(bigItems[0]), big.Cipher("이름 " + Num(++*n))}));
                ++renames;
                std::this_thread::sleep_for(300ms);
            });
            f = measure();
        }
        Print("big category: a rename every 300 ms", f, peak.StopMib(),
              Num(renames) + " renames (warming after each)");
    }
    {
        std::atomic<long> moves{0};
        PeakMemory peak(server.pid());
        Figures f;
        {
            Load load;
            // To the front of the folder and back after its middle site.
            load.Loop([&, client = std::make_shared<Client>(port), n = std::make_shared<long>(0)] {
                const std::int64_t site =
                    siblings[static_cast<std::size_t>(++*n) % siblings.size()];
                client->Call(
                    tree.Url(fav::Op::FavoriteSetPos, {Num(treeCat), Num(site), Num(many)}));
                ++moves;
            });
            load.Loop([&, client = std::make_shared<Client>(port), n = std::make_shared<long>(0)] {
                const std::int64_t site =
                    siblings[static_cast<std::size_t>(++*n * 7) % siblings.size()];
                client->Call(tree.Url(fav::Op::FavoriteMove, {Num(treeCat), Num(site),
                                                              Num(siblings[siblings.size() / 2])}));
                ++moves;
            });
            // The deepest folder up a level and back down: an ancestor check
            // and a depth check each time.
            load.Loop([&, client = std::make_shared<Client>(port), n = std::make_shared<long>(0)] {
                const std::int64_t deepest = chain.back();
                const std::int64_t to =
                    chain[chain.size() - 2 - static_cast<std::size_t>(++*n % 2)];
                client->Call(
                    tree.Url(fav::Op::FavoriteMove, {Num(treeCat), Num(deepest), Num(to)}));
                ++moves;
            });
            f = measure();
        }
        Print("tree: moves in " + Num(siblings.size()) + " siblings + deep, 3 conns", f,
              peak.StopMib(), Num(moves) + " moves");
    }
    {
        std::atomic<long> accepted{0}, refused{0};
        PeakMemory peak(server.pid());
        Figures f;
        const Clock::time_point start = Clock::now();
        {
            Load load;
            for (int c = 0; c < 2; ++c) {
                load.Loop([&, client = std::make_shared<Client>(port)] {
                    const std::string a = client->Call(
                        tree.Url(fav::Op::FavoriteSiteAdd,
                                 {Num(treeCat), "0", shortName, shortUrl, "", "", ""}));
                    const std::int64_t idx = NewIndex(a);
                    ++(idx != 0 ? accepted : refused);
                    // Removed again, so the category stays near its limit.
                    if (idx != 0)
                        client->Call(tree.Url(fav::Op::FavoriteRemove, {Num(treeCat), Num(idx)}));
                });
            }
            f = measure();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        char load[120];
        std::snprintf(load, sizeof load, "%.0f adds/s near the limit (+ removes), %ld refused",
                      accepted / seconds, refused.load());
        Print("adds near the item limit, 2 conns", f, peak.StopMib(), load);
    }
    {
        // Ids logging in correctly in a loop, all from one address (named
        // to the server as a proxy would), and a real user from another
        // address logging in now and then.
        std::vector<std::string> loops;
        for (int i = 0; i < 10; ++i) {
            Account looper("looper" + Num(i) + "x" + tag);
            const std::string secret = looper.Cipher(password);
            if (setup.Call(looper.Url(fav::Op::AddUser, {secret})) == "OK")
                loops.push_back(looper.Url(fav::Op::LoginCheck, {secret}));
        }
        const auto from = [](const std::string& url, const char* address) {
            return "GET /" + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: " + address +
                   "\r\n\r\n";
        };
        std::atomic<long> checked{0};
        int realOk = 0;
        PeakMemory peak(server.pid());
        Figures f;
        {
            Load load;
            for (const std::string& url : loops) {
                load.Loop([&, url, socket = std::make_shared<Socket>(port)] {
                    int status = 0;
                    if (!socket->Send(from(url, "198.51.100.1")) ||
                        !socket->ReadAnswer(Clock::now() + 30s, status)) {
                        *socket = Socket(port);
                        return;
                    }
                    if (status == 200)
                        ++checked;
                });
            }
            std::this_thread::sleep_for(1s);
            f = measure();
            const std::string realLogin = probe.Url(fav::Op::LoginCheck, {probe.Cipher(password)});
            for (int i = 0; i < 10; ++i) {
                Socket socket(port);
                int status = 0;
                std::string body;
                if (socket.Send(from(realLogin, "203.0.113.7")) &&
                    socket.ReadAnswer(Clock::now() + 30s, status, &body) && body == "OK") {
                    ++realOk;
                }
            }
        }
        Print(Num(static_cast<long>(loops.size())) + " login loops from one address", f,
              peak.StopMib(),
              Num(checked) + " checked; a user elsewhere: " + Num(realOk) + " of 10 logins OK");
    }
    std::printf("server peak resident memory over the run: %ld MiB\n",
                ResidentKib(server.pid(), "VmHWM:") / 1024);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: favorite-server-fairness-bench [--server EXE] [--db URI] "
                     "[--data DIR] [--big-mib N] [--siblings N] [--samples N] "
                     "[--phase-seconds S] [--slow-readers N]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("favorite-fairness-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const int result = Run(options, dir);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}
