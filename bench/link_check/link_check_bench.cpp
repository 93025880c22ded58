// The dead-link check of 1 000 bookmarks against a web server on loopback
// that answers quickly, slowly, with errors and with redirect chains, under
// several names that the checker's resolver seam sends to 127.0.0.1. Per
// scenario it prints the wall time beside the least time the bounds allow
// (the slow answers' time spread over the requests at once, overall and per
// host) and the process's resident memory before, during and after, with a
// second, four times larger run to show what a site costs.
//
//   build/bench/link_check/link_check_bench [SITES]

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "link_check/link_check.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kSlow = 400ms;

// httplib listens with a backlog of 5: a burst of new connections beyond it
// has its SYNs dropped and retried a second later, which would time the
// server's accept queue instead of the checker. Real sites are many servers.
void WidenBacklog(int port) {
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t size = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != port ||
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
            continue;
        ::listen(fd, 1024);
    }
}

// Resident memory in KiB, from /proc.
long ResidentKib(const char* field = "VmRSS:") {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    }
    return 0;
}

class BenchServer {
public:
    BenchServer() {
        server_.new_task_queue = [] { return new httplib::ThreadPool(96); };
        server_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            const std::string& path = req.path;
            if (path.rfind("/slow", 0) == 0) {
                std::this_thread::sleep_for(kSlow);
                res.status = 200;
            } else if (path.rfind("/missing", 0) == 0) {
                res.status = 404;
            } else if (path.rfind("/error", 0) == 0) {
                res.status = 500;
            } else if (path.rfind("/nohead", 0) == 0) {
                res.status = req.method == "HEAD" ? 405 : 200;
            } else if (path.rfind("/hop2", 0) == 0) {
                res.status = 301;
                res.set_header("Location", "/hop1" + path.substr(5));
            } else if (path.rfind("/hop1", 0) == 0) {
                res.status = 301;
                res.set_header("Location", "/ok" + path.substr(5));
            } else {
                res.status = 200;
            }
            res.set_content("page", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        });
        server_.set_tcp_nodelay(true);
        port_ = server_.bind_to_any_port("127.0.0.1");
        WidenBacklog(port_);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~BenchServer() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

struct Scenario {
    const char* name;
    int hosts;
    bool slow = true;  // false: the slow pages answer at once, for the fixed cost
};

// Site i's path: one in ten slow, one in ten missing, one in ten failing,
// one in ten behind two permanent redirects, one in twenty refusing HEAD.
std::string PathOf(int i, bool slow) {
    const std::string n = std::to_string(i);
    switch (i % 20) {
        case 0:
        case 10:
            return (slow ? "/slow" : "/ok") + n;
        case 1:
        case 11:
            return "/missing" + n;
        case 2:
        case 12:
            return "/error" + n;
        case 3:
        case 13:
            return "/hop2" + n;
        case 4:
            return "/nohead" + n;
        default:
            return "/ok" + n;
    }
}

void Run(const BenchServer& server, const Scenario& scenario, int sites,
         const fav::LinkCheckOptions& base) {
    fav::LinkCheckOptions options = base;
    std::vector<std::string> urls;
    std::map<std::string, int> slowPerHost;
    for (int h = 0; h < scenario.hosts; ++h)
        options.hosts.push_back({"h" + std::to_string(h) + ".bench.test", "127.0.0.1"});
    for (int i = 0; i < sites; ++i) {
        const std::string host = "h" + std::to_string(i % scenario.hosts) + ".bench.test";
        const std::string path = PathOf(i, scenario.slow);
        if (path.rfind("/slow", 0) == 0)
            ++slowPerHost[host];
        urls.push_back("http://" + host + ":" + std::to_string(server.port()) + path);
    }
    // The least time the bounds allow: the slow answers' time over the
    // requests a host may have at once, or over all at once.
    int slowTotal = 0;
    int slowOnOneHost = 0;
    for (const auto& [host, count] : slowPerHost) {
        slowTotal += count;
        slowOnOneHost = std::max(slowOnOneHost, count);
    }
    const double slow = std::chrono::duration<double>(kSlow).count();
    const double perHostBound =
        slow * std::ceil(double(slowOnOneHost) / double(options.maxPerHost));
    const double overallBound = slow * std::ceil(double(slowTotal) / double(options.maxInFlight));
    const double bound = std::max(perHostBound, overallBound);

    std::atomic<long> peakDuring{0};
    options.finished = [&peakDuring](std::size_t, const fav::LinkResult&, std::size_t done) {
        if (done % 50 == 0)
            peakDuring = std::max(peakDuring.load(), ResidentKib());
    };
    const long before = ResidentKib();
    const auto start = Clock::now();
    const std::vector<fav::LinkResult> results = fav::CheckLinks(urls, options);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const long after = ResidentKib();
    std::map<fav::LinkVerdict, int> counts;
    for (const fav::LinkResult& result : results)
        ++counts[result.verdict];
    std::printf(
        "%-34s %5d sites %3d hosts  wall %6.2f s  bound %5.2f s (per host %.2f, overall "
        "%.2f)  beyond %+5.2f s  RSS %ld -> peak %ld -> %ld KiB\n",
        scenario.name, sites, scenario.hosts, wall, bound, perHostBound, overallBound, wall - bound,
        before, std::max(peakDuring.load(), after), after);
    std::printf("    works %d, moved %d, not found %d, server error %d, timed out %d, other %d\n",
                counts[fav::LinkVerdict::Works], counts[fav::LinkVerdict::Moved],
                counts[fav::LinkVerdict::NotFound], counts[fav::LinkVerdict::ServerError],
                counts[fav::LinkVerdict::TimedOut],
                sites - counts[fav::LinkVerdict::Works] - counts[fav::LinkVerdict::Moved] -
                    counts[fav::LinkVerdict::NotFound] - counts[fav::LinkVerdict::ServerError] -
                    counts[fav::LinkVerdict::TimedOut]);
}

}  // namespace

int main(int argc, char** argv) {
    const int sites = argc > 1 ? std::atoi(argv[1]) : 1000;
    BenchServer server;
    fav::LinkCheckOptions options;  // the program's own limits
    options.allowOwnNetwork = true;
    options.listedHostsOnly = true;
    std::printf("limits: %zu at once, %zu per host; slow answers take %lld ms\n",
                options.maxInFlight, options.maxPerHost,
                static_cast<long long>(std::chrono::milliseconds(kSlow).count()));
    const Scenario many{"many hosts (bound: all at once)", 100};
    const Scenario few{"few hosts (bound: per host)", 5};
    const Scenario fewFast{"few hosts, no slow answers", 5, false};
    const Scenario manyFast{"many hosts, no slow answers", 100, false};
    // The first run warms libcurl and the allocator; the figures follow.
    Run(server, many, 100, options);
    std::printf("--\n");
    for (const Scenario& scenario : {manyFast, many, fewFast, few})
        Run(server, scenario, sites, options);
    Run(server, many, sites * 4, options);
    Run(server, many, sites, options);
    return 0;
}
