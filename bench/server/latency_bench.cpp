// Latency of a plain favorite_list from a fresh client (a new connection per
// request), in one run: on an idle server, with slow connections open that
// trickle their requests in a byte a second, and with keep-alive clients that
// mix reads and writes. Loopback only; bounded in samples and in time.
//
//   favorite-server-latency-bench [--server EXE] [--data DIR] [--samples N]
//       [--slow N] [--keepalive N] [--phase-seconds S] [--timeout-ms MS]
//       [--interval-ms MS]
//
// EXE is started on 127.0.0.1:0 with a temporary database, so the same
// program measures any build of favorite-server that speaks the protocol.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_client.h"
#include "server_process.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/request_wrappers.h"
#include "service/service_client.h"
#include "service/session_state.h"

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
    int samples = 2000;
    int slow = 200;
    int keepAlive = 64;
    // Ids that log in correctly in a loop (registration allows 10 at once
    // from one address).
    int logins = 10;
    double phaseSeconds = 60;
    int timeoutMs = 10000;
    // A pause between samples, so a phase spans several request deadlines
    // of the slow connections.
    int intervalMs = 5;
};

// ---- load ------------------------------------------------------------------

// Connections that each send a request one byte a second, reconnecting when
// the server closes them, so `count` stay open all the time.
class SlowClients final {
public:
    // Every one of the count sockets is created before the worker thread starts, so the thread
    // never sees clients_ change. Each client keeps its own offset into the same request, which is
    // one plain request for the version file.
    SlowClients(int port, int count) : port_(port) {
        const std::string request = Request(std::string(fav::kVersionFile), false);
        for (int i = 0; i < count; ++i)
            clients_.push_back({Socket(port_), 0});
        thread_ = std::thread([this, request] {
            while (!stop_) {
                for (Client& c : clients_) {
                    // The offset wraps: with a 40-byte request, sent == 40 sends byte 0 again, so
                    // a client that got its whole request through starts it over on the same
                    // connection. A failed Send replaces the socket and resets the offset. The
                    // continue skips ++c.sent, so the new connection begins at byte 0 on the next
                    // round.
                    if (!c.socket.Send(request.substr(c.sent % request.size(), 1))) {
                        c.socket = Socket(port_);
                        c.sent = 0;
                        ++reconnects_;
                        continue;
                    }
                    ++c.sent;
                }
                // Sleeping in ten 100 ms steps rather than one second lets the destructor's stop_
                // be seen within about 100 ms. A round still paces each client at roughly one byte
                // a second, plus the time the sends take.
                for (int i = 0; i < 10 && !stop_; ++i)
                    std::this_thread::sleep_for(100ms);
            }
        });
    }
    // stop_ must be set before join, or the loop would run forever. The join ends all use of
    // clients_ before the members are destroyed.
    ~SlowClients() {
        stop_ = true;
        thread_.join();
    }
    long reconnects() const { return reconnects_; }

private:
    struct Client {
        Socket socket;
        std::size_t sent;
    };
    int port_;
    std::vector<Client> clients_;
    // stop_ and reconnects_ are atomic because the worker and the owning thread both touch them
    // without a lock.
    std::atomic<bool> stop_{false};
    std::atomic<long> reconnects_{0};
    std::thread thread_;
};

// Keep-alive clients, each on one connection: three favorite_list for every
// rename of a site, as fast as the server answers.
class KeepAliveClients final {
public:
    // list and renames are captured by value, so each thread holds its own copies. n starts at the
    // thread's index so the threads are out of step. Thread 2 writes first at n = 3 and thread 0
    // at n = 3 too, but thread 1 does so only after two reads. With 100 renames, n = 7 renames the
    // site in renames[7].
    KeepAliveClients(int port, int count, std::string list, std::vector<std::string> renames) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, port, list, renames, i] {
                Socket socket(port);
                for (std::size_t n = static_cast<std::size_t>(i); !stop_; ++n) {
                    // n % 4 == 3 picks every fourth request, giving three lists per rename.
                    const bool write = n % 4 == 3;
                    const std::string& target = write ? renames[n % renames.size()] : list;
                    int status = 0;
                    // On a failed send or no answer within 30 s, the connection is replaced and
                    // counted. The request is not counted, and n still advances through the for
                    // loop.
                    if (!socket.Send(Request(target, false)) ||
                        !socket.ReadAnswer(Clock::now() + 30s, status)) {
                        socket = Socket(port);
                        ++reconnects_;
                        continue;
                    }
                    // Only the arrival of an answer is counted; its status is not looked at, so
                    // error answers count too.
                    ++(write ? writes_ : reads_);
                }
            });
        }
    }
    // A thread waiting in ReadAnswer sees stop_ only after its answer or the 30 s deadline, so
    // destruction can take that long.
    ~KeepAliveClients() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    long reads() const { return reads_; }
    long writes() const { return writes_; }
    long reconnects() const { return reconnects_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> reads_{0}, writes_{0}, reconnects_{0};
    std::vector<std::thread> threads_;
};

// Logins with the right password, each id on a connection of its own, as
// fast as the server answers: every one costs a full password hash.
class LoginLoops final {
public:
    // One thread runs per login URL, and each reuses its connection until a send or read fails.
    // Failures are not counted at all.
    LoginLoops(int port, const std::vector<std::string>& logins) {
        for (const std::string& login : logins) {
            threads_.emplace_back([this, port, login] {
                Socket socket(port);
                while (!stop_) {
                    int status = 0;
                    if (!socket.Send(Request(login, false)) ||
                        !socket.ReadAnswer(Clock::now() + 30s, status)) {
                        socket = Socket(port);
                        continue;
                    }
                    // A status of 200 counts as checked, and any other status counts as refused.
                    // main reports the refused count as "refused busy".
                    ++(status == 200 ? checked_ : refused_);
                }
            });
        }
    }
    ~LoginLoops() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    long checked() const { return checked_; }
    long refused() const { return refused_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> checked_{0}, refused_{0};
    std::vector<std::thread> threads_;
};

// ---- measuring ---------------------------------------------------------------

Figures Measure(int port, const std::string& list, const Options& options) {
    // Every phase goes through here, so all phases share the same sample count, time limit,
    // timeout and pause.
    return fav::bench::MeasureFreshList(port, list, options.samples, options.phaseSeconds,
                                        options.timeoutMs, options.intervalMs);
}

// The row's columns line up with the header printed in main. An empty millis prints 0 as the
// maximum.
void Print(const char* phase, const Figures& f, const std::string& extra) {
    std::printf("%-34s %7zu %9.2f %9.2f %9.2f %9.2f %8d %6d  %s\n", phase, f.millis.size(),
                Percentile(f.millis, 50), Percentile(f.millis, 99), Percentile(f.millis, 99.9),
                f.millis.empty() ? 0.0 : f.millis.back(), f.timeouts, f.errors, extra.c_str());
    // Flushing makes each phase's row appear as soon as it is measured, even when stdout is a
    // pipe.
    std::fflush(stdout);
}

// Arguments are read as name/value pairs, and any unknown name fails the parse. atoi and atof give
// 0 for non-numeric text without any error.
bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--server")
            o.server = value;
        else if (name == "--data")
            o.data = value;
        else if (name == "--samples")
            o.samples = std::atoi(value);
        else if (name == "--slow")
            o.slow = std::atoi(value);
        else if (name == "--keepalive")
            o.keepAlive = std::atoi(value);
        else if (name == "--logins")
            o.logins = std::atoi(value);
        else if (name == "--phase-seconds")
            o.phaseSeconds = std::atof(value);
        else if (name == "--timeout-ms")
            o.timeoutMs = std::atoi(value);
        else if (name == "--interval-ms")
            o.intervalMs = std::atoi(value);
        else
            return false;
    }
    // An odd argc means the program name plus whole pairs. "prog --samples" (argc 2) fails here
    // even though the loop never ran.
    return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: favorite-server-latency-bench [--server EXE] [--data DIR] "
                     "[--samples N] [--slow N] [--keepalive N] [--logins N] [--phase-seconds S] "
                     "[--timeout-ms MS] [--interval-ms MS]\n");
        // Exit code 2 marks a usage error; failures during the run return 1.
        return 2;
    }
    // With SIGPIPE ignored, writing to a connection the server closed fails instead of killing the
    // process. SlowClients and the other loops depend on that failure to reconnect.
    signal(SIGPIPE, SIG_IGN);
    // The directory name includes the process id, so runs side by side use separate databases.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("favorite-latency-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    int result = 0;
    {
        // Without sessions: the account is filled and asked by id alone, as
        // raw clients that carry no cookie ask (with sessions every answer
        // would be 401).
        fav::bench::ServerProcess server(options.server, (dir / "bench.db").string(), options.data,
                                         (dir / "server.log").string(), {"--sessions", "off"});
        // A port of 0 means the server did not start.
        if (server.port() == 0) {
            std::fprintf(stderr, "latency-bench: %s did not start\n", options.server.c_str());
            result = 1;
        } else {
            const int port = server.port();
            const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
            const fav::ServiceClient service(base, &fav::HttpGet);
            const std::string user = "latency";
            // The session's user and key are set before this account's texts are encrypted or any
            // call is made.
            fav::Session().CurrentUserId = user;
            fav::Session().SessionCipherKey = fav::DeriveSessionKey(user);
            const std::string pwd = fav::EncryptText("bench password");
            // AddUser's answer is not checked; whether filling worked is judged by the category
            // and sites at the check below.
            service.Call(fav::Op::AddUser, {pwd});
            // A category id of 0 counts as failure, and the loop below then adds no site.
            const std::int32_t cat = fav::AddCategoryNamed(service, "지연 시간");
            std::vector<std::int32_t> sites;
            for (int i = 0; i < 100 && cat != 0; ++i) {
                const std::string n = std::to_string(i);
                sites.push_back(
                    fav::AddSite(service, cat, 0,
                                 {fav::EncryptText("사이트 " + n),
                                  fav::EncryptText("https://www.example-" + n + ".co.kr/"),
                                  fav::EncryptText("검색어 " + n), "", ""}));
            }
            // A site id of 0 marks a failed add, so a single one fails the run.
            if (cat == 0 || std::count(sites.begin(), sites.end(), 0) != 0) {
                std::fprintf(stderr, "latency-bench: the category could not be filled\n");
                result = 1;
            } else {
                // The empty base yields only the path and query, which the raw Socket requests
                // send. There is one rename per site, so the keep-alive writes cycle through all
                // 100 sites.
                const std::string list =
                    fav::BuildRequestUrl("", fav::Op::FavoriteList, user, {std::to_string(cat)});
                std::vector<std::string> renames;
                for (std::size_t i = 0; i < sites.size(); ++i) {
                    renames.push_back(
                        fav::BuildRequestUrl("", fav::Op::FavoriteRename, user,
                                             {std::to_string(sites[i]),
                                              fav::EncryptText("새 이름 " + std::to_string(i))}));
                }
                std::printf("favorite_list of 100 sites from a fresh connection, %s\n",
                            options.server.c_str());
                std::printf("%-34s %7s %9s %9s %9s %9s %8s %6s\n", "phase", "samples", "p50 ms",
                            "p99 ms", "p99.9 ms", "max ms", "timeouts", "errors");
                // The idle phase runs first, before any load object exists.
                Print("idle server", Measure(port, list, options), "");
                {
                    // Each load lives in its own block, so its destructor stops its threads before
                    // the next phase begins.
                    SlowClients slow(port, options.slow);
                    std::this_thread::sleep_for(2s);  // every slow client has begun
                    const Figures f = Measure(port, list, options);
                    Print((std::to_string(options.slow) + " slow connections").c_str(), f,
                          "slow reconnects " + std::to_string(slow.reconnects()));
                }
                {
                    KeepAliveClients busy(port, options.keepAlive, list, renames);
                    std::this_thread::sleep_for(1s);
                    // The counters are read after a one-second warm-up. The rate covers only
                    // requests finished during Measure: 30 000 reads and 10 000 writes over 20 s
                    // give 2000 req/s. The totals printed in the row include the warm-up.
                    const long reads0 = busy.reads(), writes0 = busy.writes();
                    const Figures f = Measure(port, list, options);
                    const double rate =
                        (busy.reads() - reads0 + busy.writes() - writes0) / f.seconds;
                    // snprintf cuts the text at 159 characters rather than overrunning.
                    char extra[160];
                    std::snprintf(extra, sizeof extra,
                                  "background %.0f req/s (%ld reads, %ld writes), %ld reconnects",
                                  rate, busy.reads(), busy.writes(), busy.reconnects());
                    Print((std::to_string(options.keepAlive) + " keep-alive clients").c_str(), f,
                          extra);
                }
                // Each id is registered over HttpGet with the full base URL, and its secret is
                // encrypted with a key derived from that id. Only ids answered with "OK" get a
                // login loop.
                std::vector<std::string> logins;
                for (int i = 0; i < options.logins; ++i) {
                    const std::string id = "looper" + std::to_string(i);
                    const std::string secret =
                        fav::EncryptWithKey(fav::DeriveSessionKey(id), "bench password");
                    if (fav::HttpGet(fav::BuildRequestUrl(base, fav::Op::AddUser, id, {secret})) ==
                        "OK") {
                        logins.push_back(
                            fav::BuildRequestUrl("", fav::Op::LoginCheck, id, {secret}));
                    }
                }
                fav::Session().CurrentUserId = user;
                fav::Session().SessionCipherKey = fav::DeriveSessionKey(user);
                // If no id could be registered, the login phase is skipped and prints no row.
                if (!logins.empty()) {
                    LoginLoops loops(port, logins);
                    std::this_thread::sleep_for(1s);
                    // The rates count only logins during Measure: 500 checked over 25 s prints
                    // 20.0/s.
                    const long checked0 = loops.checked(), refused0 = loops.refused();
                    const Figures f = Measure(port, list, options);
                    char extra[160];
                    std::snprintf(extra, sizeof extra, "logins %.1f/s checked, %.1f/s refused busy",
                                  (loops.checked() - checked0) / f.seconds,
                                  (loops.refused() - refused0) / f.seconds);
                    Print((std::to_string(logins.size()) + " ids logging in in a loop").c_str(), f,
                          extra);
                }
            }
        }
    }
    // The server's block has ended, so its process is gone before the directory is removed. The
    // error_code overload keeps a failed removal from throwing and leaves result unchanged.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}
