// The change notification as PCs meet it: how long after a change its
// account's waiting watch is answered, what a favorite-server process holds
// and spends for thousands of waiting watches over loopback, and how many
// requests an idle PC sends an hour.
//
//   favorite-server-watch-bench [--server EXE] [--db URI] [--watchers N]
//       [--accounts N] [--changes N] [--idle-seconds S] [--hold S] [--smoke]
//
// --smoke: a few seconds in all (1 000 watchers, a 3 s hold). The server runs
// with --sessions off, so the watches name their id alone; a session costs a
// watch one look-up when it arrives and nothing while it is held.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server_process.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/request_wrappers.h"
#include "service/service_client.h"
#include "service/session_state.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Defaults for a full run. --smoke lowers watchers, changes, idle seconds and hold together.
struct Options {
    std::string server = FAVORITE_SERVER_EXE;
    std::string data = FAVORITE_SERVER_DATA_DIR;
    std::string db;  // "" = a SQLite file of its own
    int watchers = 10000;
    int accounts = 10;
    int changes = 200;
    int idleSeconds = 10;
    double hold = 50;
    bool smoke = false;
};

// Reads VmRSS from /proc/<pid>/status in kB and returns MiB, or -1 when the line or the process is
// gone.
double ResidentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return -1;
}

// User and system CPU seconds the process has used.
double CpuSeconds(pid_t pid) {
    // Reading starts after the last ')' because the command name may hold spaces. The +2 also
    // skips the following space, so the first field read is field 3. Fields 14 and 15 are user and
    // system time in clock ticks; their sum divided by ticks a second gives seconds.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::atof(field.c_str());
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Returns a connected loopback descriptor, or -1 with nothing left open. TCP_NODELAY makes each
// small request leave at once, so Nagle's delay does not enter the latencies.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

// A watch request asking for changes past revision `since`. It has no Connection: close, so one
// connection can carry watch after watch.
std::string WatchRequest(const std::string& user, std::int64_t since) {
    return "GET /" + fav::BuildRequestUrl("", fav::Op::Watch, user, {std::to_string(since)}) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// One whole answer from a blocking socket: its body ("" when it ended).
std::string ReadAnswer(int fd, std::string& buffer) {
    // Only a "Content-Length: " (exact case) before the blank line counts; without one the body is
    // taken as empty. Bytes past the answer stay in `buffer` for the next call, so each connection
    // needs its own buffer. A closed connection, an error, or a recv timed out by SO_RCVTIMEO all
    // give "", the same as an empty body.
    for (;;) {
        const std::size_t end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            const std::size_t at = buffer.find("Content-Length: ");
            const std::size_t length =
                at < end ? std::strtoul(buffer.c_str() + at + 16, nullptr, 10) : 0;
            if (buffer.size() >= end + 4 + length) {
                std::string body = buffer.substr(end + 4, length);
                buffer.erase(0, end + 4 + length);
                return body;
            }
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return {};
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// "OK,17" gives 17. Any body not starting with "OK,", including the "" of a closed connection,
// gives -1.
std::int64_t RevisionOf(const std::string& body) {
    return body.rfind("OK,", 0) == 0 ? std::atoll(body.c_str() + 3) : -1;
}

// Sorts a copy. The index is the floor of p × (n − 1), so p is a fraction, not a percent: with 200
// values, p = 0.99 picks index 197 and p = 1.0 picks the maximum.
double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // --smoke takes no value and sets all its reduced figures at once, so a flag after it still
    // overrides them. Every other name, known or not, consumes the next argument. --accounts is
    // kept at least 1 because accounts are chosen by index modulo their count.
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (name == "--smoke") {
            o.smoke = true;
            o.watchers = 1000;
            o.changes = 20;
            o.idleSeconds = 1;
            o.hold = 3;
            continue;
        }
        ++i;
        if (name == "--server")
            o.server = value;
        else if (name == "--db")
            o.db = value;
        else if (name == "--watchers")
            o.watchers = std::atoi(value);
        else if (name == "--accounts")
            o.accounts = std::max(1, std::atoi(value));
        else if (name == "--changes")
            o.changes = std::atoi(value);
        else if (name == "--idle-seconds")
            o.idleSeconds = std::atoi(value);
        else if (name == "--hold")
            o.hold = std::atof(value);
    }
    // SIGPIPE is ignored so that sending on a connection the server closed returns an error
    // instead of ending the bench.
    signal(SIGPIPE, SIG_IGN);
    // One descriptor a watch in this process, and one in the server's,
    // which inherits the limit: within the hard limit.
    rlimit files{};
    // The limit is raised before the server is forked, so the child inherits the new soft limit.
    // Example: with a hard limit of 4096 and 10000 watchers, the soft limit becomes 4096 and
    // watchers becomes 3584, leaving 512 descriptors for everything else.
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, static_cast<rlim_t>(o.watchers + 1024));
    setrlimit(RLIMIT_NOFILE, &files);
    const int watchers = std::min<int>(o.watchers, static_cast<int>(files.rlim_cur) - 512);

    const auto dir = std::filesystem::temp_directory_path() /
                     ("favorite-watch-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The hold reaches the server as text. %g prints 50 as "50" and 2.5 as "2.5".
    char hold[32];
    std::snprintf(hold, sizeof hold, "%g", o.hold);
    // --max-connections leaves 1000 connections above the watchers for setup, changes and re-asked
    // watches.
    fav::bench::ServerProcess server(
        o.server, o.db.empty() ? (dir / "bench.db").string() : o.db, o.data,
        (dir / "server.log").string(),
        {"--sessions", "off", "--watch-hold", hold, "--max-connections",
         std::to_string(watchers + 1000), "--registration-burst", "1000"});
    const int port = server.port();
    if (port == 0) {
        std::fprintf(stderr, "watch-bench: %s did not start\n", o.server.c_str());
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    const fav::ServiceClient service(base, &fav::HttpGet);
    std::vector<std::string> users;
    std::vector<std::int32_t> categories;
    const std::string suffix = std::to_string(getpid());
    // Account names carry the process id, so runs sharing one database through --db do not
    // collide.
    for (int a = 0; a < o.accounts; ++a) {
        users.push_back("watch" + std::to_string(a) + "x" + suffix);
        fav::Session().CurrentUserId = users.back();
        fav::Session().SessionCipherKey = fav::DeriveSessionKey(users.back());
        service.Call(fav::Op::AddUser, {fav::EncryptText("bench password")});
        categories.push_back(fav::AddCategoryNamed(service, "알림"));
    }
    std::printf("%s, %s, hold %g s\n", o.server.c_str(), o.db.empty() ? "SQLite" : "PostgreSQL",
                o.hold);

    // 1. A change by one PC to the answer of the other's waiting watch.
    {
        const std::string& user = users[0];
        fav::Session().CurrentUserId = user;
        fav::Session().SessionCipherKey = fav::DeriveSessionKey(user);
        // Two connections for one account: one keeps a watch open and the other sends changes, as
        // two PCs would.
        const int watcher = Connect(port);
        const int changer = Connect(port);
        std::string watchBuffer, changeBuffer;
        std::vector<double> toWatch, afterOk;
        const std::string name = fav::EncryptText("사이트");
        std::int64_t since = 0;
        // A watch from revision 0 is expected to come back at once with the account's current
        // revision. The loop then waits past that revision.
        const std::string first = WatchRequest(user, since);
        ::send(watcher, first.data(), first.size(), MSG_NOSIGNAL);
        since = RevisionOf(ReadAnswer(watcher, watchBuffer));
        // Each round sends a watch, then the change on the other connection, reads the change's
        // OK, then reads the woken watch. So toWatch counts from the change being sent, and
        // afterOk counts from its OK having been read.
        for (int i = 0; i < o.changes; ++i) {
            const std::string watch = WatchRequest(user, since);
            ::send(watcher, watch.data(), watch.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(2ms);  // the watch is held by now
            const std::string add =
                "GET /" +
                fav::BuildRequestUrl("", fav::Op::FavoriteSiteAdd, user,
                                     {std::to_string(categories[0]), "0", name, "", "", "", ""}) +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            const auto sent = Clock::now();
            ::send(changer, add.data(), add.size(), MSG_NOSIGNAL);
            const std::string answered = ReadAnswer(changer, changeBuffer);
            const auto okAt = Clock::now();
            const std::string woke = ReadAnswer(watcher, watchBuffer);
            const auto wokeAt = Clock::now();
            // A failed change, or a wake that does not advance the revision, ends the series. Only
            // the completed rounds are reported.
            if (answered.rfind("OK,", 0) != 0 || RevisionOf(woke) <= since) {
                std::fprintf(stderr, "watch-bench: change %d: %s / %s\n", i, answered.c_str(),
                             woke.c_str());
                break;
            }
            since = RevisionOf(woke);
            toWatch.push_back(std::chrono::duration<double, std::milli>(wokeAt - sent).count());
            afterOk.push_back(std::chrono::duration<double, std::milli>(wokeAt - okAt).count());
        }
        ::close(watcher);
        ::close(changer);
        std::printf("\nfrom a change sent to the other PC's watch answered (%zu changes, ms)\n",
                    toWatch.size());
        std::printf("  %-40s p50 %7.2f  p99 %7.2f  max %7.2f\n", "change sent -> watch answered",
                    Percentile(toWatch, 0.5), Percentile(toWatch, 0.99), Percentile(toWatch, 1.0));
        std::printf("  %-40s p50 %7.2f  p99 %7.2f  max %7.2f\n", "change's OK -> watch answered",
                    Percentile(afterOk, 0.5), Percentile(afterOk, 0.99), Percentile(afterOk, 1.0));
    }

    // 2. Many waiting watches: memory, CPU while nothing changes, and the
    // wake of one account's watches.
    {
        // Taken before any watch is parked, as the baseline for the per-watch memory figure.
        const double idleMiB = ResidentMiB(server.pid());
        std::vector<int> fds;
        fds.reserve(static_cast<std::size_t>(watchers));
        std::vector<std::int64_t> revisions(users.size(), 0);
        // One throw-away watch per account at revision 0 learns the account's current revision.
        // The parked watches then ask past it, so the server holds them.
        for (std::size_t a = 0; a < users.size(); ++a) {
            const int fd = Connect(port);
            std::string buffer;
            const std::string ask = WatchRequest(users[a], 0);
            ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
            revisions[a] = RevisionOf(ReadAnswer(fd, buffer));
            ::close(fd);
        }
        const auto parking = Clock::now();
        for (int i = 0; i < watchers; ++i) {
            const int fd = Connect(port);
            if (fd < 0)
                break;
            // Accounts are assigned by index modulo their count. With 10 accounts, watches 0, 10,
            // 20 and so on belong to account 0. The retry loop and the wake test rely on this same
            // mapping.
            const std::size_t a = static_cast<std::size_t>(i) % users.size();
            const std::string ask = WatchRequest(users[a], revisions[a]);
            ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
            fds.push_back(fd);
            // Paced, as PCs come: a flood of first requests past the
            // front's queue (--max-queued) is answered 503 at once.
            if (i % 256 == 255)
                std::this_thread::sleep_for(10ms);
        }
        // A watch refused at a full queue (503) has an answer waiting, and
        // its client asks again, as a PC does.
        std::size_t retried = 0;
        // Up to 20 rounds, half a second apart. A non-blocking peek that finds data or an end of
        // stream means the watch was answered rather than held, so it is reconnected and asked
        // again. A round with no refusals ends the loop.
        for (int round = 0; round < 20; ++round) {
            std::this_thread::sleep_for(500ms);
            std::size_t refused = 0;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                char probe = 0;
                if (::recv(fds[i], &probe, 1, MSG_PEEK | MSG_DONTWAIT) < 0)
                    continue;  // nothing arrived: held
                ::close(fds[i]);
                const std::size_t a = i % users.size();
                fds[i] = Connect(port);
                const std::string ask = WatchRequest(users[a], revisions[a]);
                ::send(fds[i], ask.data(), ask.size(), MSG_NOSIGNAL);
                ++refused;
                if (refused % 256 == 0)
                    std::this_thread::sleep_for(20ms);
            }
            retried += refused;
            if (refused == 0)
                break;
        }
        // The parking time includes the retry rounds.
        const double parkSeconds = std::chrono::duration<double>(Clock::now() - parking).count();
        std::this_thread::sleep_for(1s);
        const double heldMiB = ResidentMiB(server.pid());
        // CPU is sampled across idleSeconds with every watch held and nothing changing, so the
        // difference is the cost of holding alone.
        const double cpuBefore = CpuSeconds(server.pid());
        const auto idleFrom = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(o.idleSeconds));
        const double idleWall = std::chrono::duration<double>(Clock::now() - idleFrom).count();
        const double cpu = CpuSeconds(server.pid()) - cpuBefore;
        std::printf("\n%zu watches held over loopback (%zu accounts)\n", fds.size(), users.size());
        std::printf("  %-40s %8.2f s (%zu asked again after a 503)\n", "all held after",
                    parkSeconds, retried);
        std::printf("  %-40s %8.1f MiB\n", "server resident, none held", idleMiB);
        // Example: 40 MiB more for 10000 watches is 4.10 KiB a watch. The max guards against
        // division by zero when no watch connected.
        std::printf("  %-40s %8.1f MiB (%.2f KiB a watch)\n", "server resident, all held", heldMiB,
                    (heldMiB - idleMiB) * 1024.0 /
                        static_cast<double>(std::max<std::size_t>(1, fds.size())));
        std::printf("  %-40s %8.3f s in %.1f s (%.2f %% of a core)\n",
                    "server CPU while nothing changes", cpu, idleWall, 100.0 * cpu / idleWall);

        // When the idle wait reaches the hold, the held watches have already been answered at the
        // hold limit. The reads below would then find those answers instead of the change.
        if (o.idleSeconds < o.hold) {
            // One account changes: all of its watches are answered.
            fav::Session().CurrentUserId = users[0];
            fav::Session().SessionCipherKey = fav::DeriveSessionKey(users[0]);
            std::vector<int> mine;
            // Indices 0, n, 2n and so on are account 0's watches under the modulo mapping.
            for (std::size_t i = 0; i < fds.size(); i += users.size())
                mine.push_back(fds[i]);
            const auto changed = Clock::now();
            fav::AddSite(service, categories[0], 0,
                         {fav::EncryptText("새 사이트"), "", "", "", ""});
            std::size_t answered = 0;
            // Reads run one after another on blocking sockets, so the printed time runs to the
            // last answer. A watch counts only if its revision passed the one it waited from.
            for (const int fd : mine) {
                std::string buffer;
                if (RevisionOf(ReadAnswer(fd, buffer)) > revisions[0])
                    ++answered;
            }
            std::printf("  %-40s %8.1f ms for %zu of %zu\n", "one account's watches answered",
                        std::chrono::duration<double, std::milli>(Clock::now() - changed).count(),
                        answered, mine.size());
        }
        for (const int fd : fds)
            ::close(fd);
    }

    // 3. An idle PC renews its watch each time it is answered at the hold
    // limit, and sends nothing else.
    {
        const int pcs = 20;
        // The window covers two holds plus a margin, so each PC is answered at least twice at the
        // hold limit and has at least two intervals between its requests.
        const double window = o.smoke ? 2 * o.hold + 0.5 : 2 * o.hold + 5;
        std::vector<std::thread> threads;
        // Each thread writes only its own element, and the totals are read after join.
        std::vector<int> requests(pcs, 0);
        // The time from a PC's first request to its last, per PC.
        std::vector<double> spans(pcs, 0);
        for (int p = 0; p < pcs; ++p) {
            threads.emplace_back([&, p] {
                const std::string& user = users[static_cast<std::size_t>(p) % users.size()];
                const int fd = Connect(port);
                std::string buffer;
                std::int64_t since = 1'000'000'000;  // past any change: held every time
                const auto began = Clock::now();
                const auto until = began + std::chrono::duration<double>(window);
                // A 1 s receive timeout makes a blocking read return "". The inner loop then
                // checks the deadline and reads again, keeping the same buffer.
                timeval wait{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                while (Clock::now() < until) {
                    const std::string ask = WatchRequest(user, since);
                    ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
                    ++requests[static_cast<std::size_t>(p)];
                    // Records the time of the latest send, so the measured span ends at a request
                    // and not at the window's end.
                    spans[static_cast<std::size_t>(p)] =
                        std::chrono::duration<double>(Clock::now() - began).count();
                    std::string body;
                    while (body.empty() && Clock::now() < until)
                        body = ReadAnswer(fd, buffer);
                    // Reaching the deadline, or a closed connection, leaves the body empty and
                    // ends this PC.
                    if (body.empty())
                        break;
                }
                ::close(fd);
            });
        }
        for (std::thread& t : threads)
            t.join();
        // Requests an hour from the mean time between a PC's requests.
        double intervals = 0, span = 0;
        // Each PC contributes its requests minus one as intervals. Example: with a hold of 50 and
        // a window of 105 s, sends at about 0, 50 and 100 s give 2 intervals over 100 s, or 72 an
        // hour, matching 3600/50.
        for (int p = 0; p < pcs; ++p) {
            intervals += requests[static_cast<std::size_t>(p)] - 1;
            span += spans[static_cast<std::size_t>(p)];
        }
        const double perHour = span > 0 ? intervals / span * 3600.0 : 0;
        std::printf("\nan idle PC's requests (%d PCs, %.1f s)\n", pcs, window);
        std::printf("  %-40s %8.1f an hour (%.0f an hour at the default 50 s hold)\n",
                    "measured at this hold", perHour, 3600.0 / 50.0);
    }
    // The error_code overload keeps remove_all from throwing when the directory cannot be removed.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
